// The words of a command tail or of a line, and the lines of a program's output.
#pragma once

#include <string_view>
#include <vector>

namespace vestra::core {

// Two blanks in a row make an empty word between them; an empty text has no words.
std::vector<std::string_view> wordsOf(std::string_view text);

// The lines ended by LF, each without its CR; a last line without LF counts too.
std::vector<std::string_view> linesOf(std::string_view text);

}  // namespace vestra::core
