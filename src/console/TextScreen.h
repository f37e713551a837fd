// The operator's colour text screen as the program sees it: a grid of cells (code page 437
// code and PC attribute byte), a cursor and the attribute for the next writes. The fixed
// screens are sequences of its operations; a ScreenRenderer turns the changes into output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

namespace vestra::console {

// Foreground 0 to 15 are the PC text colours, 16 to 31 the same colours blinking;
// background 0 to 7.
struct TextAttribute {
  int foreground = 7;
  int background = 0;

  // The PC attribute byte: foreground in bits 0 to 3, background in bits 4 to 6, blink in
  // bit 7.
  std::uint8_t byte() const;
  friend bool operator==(TextAttribute, TextAttribute) = default;
};

struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 0x07;
  friend bool operator==(Cell, Cell) = default;
};

// Receives every change of the screen in the order it happens.
class ScreenRenderer {
 public:
  virtual ~ScreenRenderer() = default;
  virtual void cellStored(int row, int column, Cell cell) = 0;
  // Rows 2 and below moved up one row; the bottom row now holds `blank` in every cell.
  virtual void scrolled(Cell blank) = 0;
  // An end of line (not a wrap at the last column).
  virtual void lineEnded() = 0;
  // The bytes that bring the output up to date, with the cursor shown at (row, column).
  virtual std::string present(int cursorRow, int cursorColumn) = 0;
  // The last bytes, as the run ends: what the output needs back of its own.
  virtual std::string finish() { return {}; }
};

class TextScreen {
 public:
  // Rows and columns are numbered from 1. The content starts as blanks in light grey on
  // black with the cursor at row 1, column 1, standing for whatever the screen showed
  // before the run; `fill` and `put` set that previous content.
  explicit TextScreen(host::ScreenSize size = {}, ScreenRenderer* renderer = nullptr);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // A position outside the screen is error 5.
  void moveTo(int row, int column);
  // A colour outside the attribute's range is error 5.
  void setColours(int foreground, int background);
  // A text that does not fit between the cursor and the last column starts on the next row;
  // a character stored in the last column sends the cursor to column 1 of the next row.
  // Going down from the bottom row scrolls the screen up by one row.
  void writeText(std::string_view text);
  // `count` copies of `code`, written as one text; a negative count is error 5.
  void writeRun(int count, std::uint8_t code);
  void endLine();

  Cell cell(int row, int column) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  TextAttribute attribute() const { return attribute_; }

  // The screen as it was before the run (the cursor is placed with moveTo); neither is
  // passed to the renderer.
  void fill(Cell cell);
  void put(int row, int column, Cell cell);

 private:
  std::size_t indexOf(int row, int column) const;
  void store(std::uint8_t code);
  void nextRow();

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  TextAttribute attribute_;
  ScreenRenderer* renderer_;
};

}  // namespace vestra::console
