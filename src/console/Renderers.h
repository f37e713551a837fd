// The two ways the screen reaches standard output: ANSI sequences on a terminal, and plain
// lines for a batch log, a pipe or a file.
#pragma once

#include <string>

#include "console/TextScreen.h"

namespace vestra::console {

// Cursor positioning and SGR colours; the glyphs in UTF-8, or in ASCII for a terminal that
// shows no UTF-8. Nothing is cleared: only the cells the program writes are sent.
class AnsiRenderer : public ScreenRenderer {
 public:
  AnsiRenderer(host::ScreenSize size, bool utf8) : size_(size), utf8_(utf8) {}

  void cellStored(int row, int column, Cell cell) override;
  void scrolled(Cell blank) override;
  void lineEnded() override {}
  std::string present(int cursorRow, int cursorColumn) override;
  // The terminal's own colours back, once anything was drawn; the text and the cursor stay.
  std::string finish() override;

 private:
  void moveCursor(int row, int column);
  void setAttribute(std::uint8_t attribute);

  host::ScreenSize size_;
  bool utf8_;
  std::string pending_;
  // Where the terminal's cursor is, 0 when not known (at the start, and after a character
  // in the last column, where terminals differ).
  int row_ = 0;
  int column_ = 0;
  int attribute_ = -1;  // the terminal's colours, -1 when not known
};

// Each line of the screens (the texts up to an end of line) as one UTF-8 (or ASCII) line
// ended by LF, without positions or colours; a line that is nothing but the screens' shadow
// blocks is left out. No escape byte is ever written.
class LineRenderer : public ScreenRenderer {
 public:
  explicit LineRenderer(bool utf8 = true) : utf8_(utf8) {}

  void cellStored(int row, int column, Cell cell) override;
  void scrolled(Cell) override {}
  void lineEnded() override;
  std::string present(int cursorRow, int cursorColumn) override;
  std::string finish() override;

 private:
  bool utf8_;
  std::string pending_;
  std::string line_;  // the line being written
  bool lineOpen_ = false;
  bool lineHasText_ = false;  // anything but shadow in it
};

}  // namespace vestra::console
