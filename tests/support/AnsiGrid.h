// What a terminal would show after the bytes the ANSI renderer writes: cursor positions,
// SGR colours, line feeds (scrolling at the bottom row) and UTF-8 glyphs. It lets two hosts'
// screens be compared as pictures, apart from the terminal each renders them on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vestra::testkit {

// Colours are ANSI indexes 0 to 15 (8 to 15 the bright ones), -1 for the terminal's default.
struct GridCell {
  std::string glyph = " ";  // one character in UTF-8
  int foreground = -1;
  int background = -1;
  bool blink = false;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

class AnsiGrid {
 public:
  explicit AnsiGrid(int columns = 80, int rows = 25);

  void feed(std::string_view bytes);

  const GridCell& cell(int row, int column) const;  // from 1
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  // Sequences and bytes it does not know, as they came; none from today's renderer.
  const std::vector<std::string>& unknown() const { return unknown_; }

  // A row per line of glyphs, then a row per line of colours (foreground and background
  // as hex digits, '.' for the default, '*' after a blinking cell), then the cursor and
  // anything unknown.
  std::string picture() const;

 private:
  void sequence(std::string_view parameters, char final);
  void lineFeed();
  void put(std::string glyph);

  int columns_;
  int rows_;
  std::vector<GridCell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool wrapPending_ = false;  // a glyph went into the last column; the next one wraps
  GridCell pen_;
  std::vector<std::string> unknown_;
};

}  // namespace vestra::testkit
