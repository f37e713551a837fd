/*
 * Reads the command tail from a single split: the words before the first `--` decide the request
 * and the refusal, while the full list, words after `--` included, fills the run options.
 */
#include "app/CommandTail.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/BoardFiles.h"
#include "core/Words.h"

namespace vestra::app {
namespace {

// The one-letter words that ask for no list.
struct Switch {
  char word;
  bool core::RunOptions::*flag;
};
constexpr std::array<Switch, 3> kSwitches = {{
    {'Z', &core::RunOptions::zipLog},
    {'G', &core::RunOptions::charts},
    {'E', &core::RunOptions::english},
}};

char upperCased(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

core::RunOptions runOptionsOf(std::span<const std::string_view> words,
                              std::string_view directoryWordEnds) {
  core::RunOptions options;
  for (std::string_view word : words) {
    // back() needs a non-empty word. This test comes before the length check, so a lone `\` counts
    // as a directory word where `\` is one of the endings.
    if (!word.empty() && directoryWordEnds.find(word.back()) != std::string_view::npos) {
      options.archiveDir = std::string(word);
    }
    if (word.size() != 1) continue;
    const char letter = upperCased(word[0]);
    for (const core::ListFile& list : core::kListFiles) {
      if (letter == list.word) options.*list.wanted = true;
    }
    for (const Switch& option : kSwitches) {
      if (letter == option.word) options.*option.flag = true;
    }
  }
  return options;
}

}  // namespace

Command readCommand(std::string_view tail, bool slashOptions, std::string_view directoryWordEnds) {
  const std::vector<std::string_view> words = core::wordsOf(tail);
  // With `Z -- --help` only `Z` is read for options, so the request stays night and Z still sets
  // zipLog. Without a `--` the span covers every word.
  const std::span<const std::string_view> optionWords(words.begin(),
                                                      std::find(words.begin(), words.end(), "--"));
  Command command;
  command.request = requestOf(optionWords, slashOptions);
  command.refusal = unknownOptionLine(optionWords);
  command.options = runOptionsOf(words, directoryWordEnds);
  return command;
}

}  // namespace vestra::app
