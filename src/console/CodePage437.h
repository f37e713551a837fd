// The glyphs of code page 437 as the screen shows them, for terminals and logs that take
// Unicode text.
#pragma once

#include <cstdint>
#include <string>

namespace vestra::console {

// The Unicode code point of the glyph that code `code` shows in a screen cell. Codes 1 to 31
// and 127 are the screen's picture glyphs, not control characters; code 0 shows as a blank.
char32_t glyphOf(std::uint8_t code);

// Appends the glyph of `code` to `out` in UTF-8.
void appendUtf8(std::string& out, std::uint8_t code);

// Appends the glyph of `code` in ASCII, for a terminal that shows neither UTF-8 nor code page
// 437: the characters as they are, lines and frames as "-", "|" and "+", blocks and shades as
// "#", any other glyph as "?".
void appendAscii(std::string& out, std::uint8_t code);

}  // namespace vestra::console
