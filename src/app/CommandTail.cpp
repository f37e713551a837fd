#include "app/CommandTail.h"

#include <vector>

namespace vestra::app {
namespace {

std::vector<std::string_view> splitWords(std::string_view tail) {
  std::vector<std::string_view> words;
  if (tail.empty()) return words;
  std::size_t start = 0;
  while (true) {
    std::size_t blank = tail.find(' ', start);
    if (blank == std::string_view::npos) {
      words.push_back(tail.substr(start));
      return words;
    }
    words.push_back(tail.substr(start, blank - start));
    start = blank + 1;
  }
}

}  // namespace

core::RunOptions parseCommandTail(std::string_view tail, core::DayLabels& labels,
                                  std::string_view directoryWordEnds) {
  std::size_t first = tail.find_first_not_of(' ');
  tail = first == std::string_view::npos ? std::string_view{} : tail.substr(first);

  core::RunOptions options;
  for (std::string_view word : splitWords(tail)) {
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
        labels.dayWord = "DAY";
        labels.recentDayLabel = "YESTERDAY";
        break;
      default:
        break;
    }
  }
  return options;
}

}  // namespace vestra::app
