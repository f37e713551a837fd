/*
 * Cuts a text into views without copying; they point into the caller's text and hold only as long
 * as it does.
 */
#include "core/Words.h"

namespace vestra::core {

std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  if (text.empty()) return words;
  std::size_t start = 0;
  while (true) {
    std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) {
      // The rest is a word even when empty, so a text ending in a blank ends in an empty word.
      words.push_back(text.substr(start));
      return words;
    }
    words.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    // A text ending in LF is empty after this, so no empty last line is added.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace vestra::core
