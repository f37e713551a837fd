#include "app/CommandTail.h"

#include "core/Words.h"

namespace vestra::app {

core::RunOptions parseCommandTail(std::string_view tail, core::DayLabels& labels,
                                  std::string_view directoryWordEnds) {
  std::size_t first = tail.find_first_not_of(' ');
  tail = first == std::string_view::npos ? std::string_view{} : tail.substr(first);

  core::RunOptions options;
  for (std::string_view word : core::wordsOf(tail)) {
    if (!word.empty() && directoryWordEnds.find(word.back()) != std::string_view::npos) {
      options.archiveDir = std::string(word);
    }
    if (word.size() != 1) continue;
    switch (word[0]) {
      case 'U':
      case 'u':
        options.uploadList = true;
        break;
      case 'D':
      case 'd':
        options.downloadList = true;
        break;
      case 'W':
      case 'w':
        options.callerList = true;
        break;
      case 'Z':
      case 'z':
        options.zipLog = true;
        break;
      case 'G':
      case 'g':
        options.charts = true;
        break;
      case 'E':
      case 'e':
        labels = core::DayLabels::english();
        break;
      default:
        break;
    }
  }
  return options;
}

}  // namespace vestra::app
