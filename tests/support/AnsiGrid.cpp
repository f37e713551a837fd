/*
 * Interprets terminal output into a grid of cells, so that a test can look at the picture instead
 * of the bytes. feed splits the input into escape sequences, line controls and UTF-8 glyphs and
 * passes them to sequence, lineFeed and put, which share the cursor, the pen and the pending wrap.
 * Input that is not understood is collected rather than dropped, and picture prints it after the
 * cells and the cursor.
 */
#include "support/AnsiGrid.h"

#include <stdexcept>

namespace vestra::testkit {

AnsiGrid::AnsiGrid(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

const GridCell& AnsiGrid::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("no cell " + std::to_string(row) + "," + std::to_string(column));
  }
  // Rows lie one after another and both coordinates count from 1. In an 80-column grid, row 2,
  // column 3 is index 1 * 80 + 3 - 1 = 82.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

void AnsiGrid::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() &&
             ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
        ++end;
      }
      // A sequence cut off by the end of the input is recorded as unknown. Nothing is carried over
      // to the next feed, so a caller must pass each sequence whole.
      if (end == bytes.size()) {
        unknown_.push_back(std::string(bytes.substr(i)));
        return;
      }
      sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end + 1;
    } else if (byte == '\n') {
      lineFeed();
      ++i;
    } else if (byte == '\r') {
      // Dropping the pending wrap matters after a full row: the carriage return and line feed that
      // follow then move down one row, not two.
      column_ = 1;
      wrapPending_ = false;
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      unknown_.push_back(std::string(1, static_cast<char>(byte)));
      ++i;
    } else {
      // The lead byte gives the length of the glyph, for example 3 for 0xE2, and the bytes after
      // it are taken unchecked, so the input has to be valid UTF-8.
      std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      put(std::string(bytes.substr(i, length)));
      i += length;
    }
  }
}

void AnsiGrid::sequence(std::string_view parameters, char final) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // The <= lets an empty parameter string pass through once and yield a single 0, which makes
  // ESC[m a reset. In the same way "5;" gives 5 and 0.
  while (start <= parameters.size()) {
    std::size_t semicolon = parameters.find(';', start);
    if (semicolon == std::string_view::npos) semicolon = parameters.size();
    std::string_view number = parameters.substr(start, semicolon - start);
    numbers.push_back(number.empty() ? 0 : std::stoi(std::string(number)));
    start = semicolon + 1;
  }
  if (final == 'H') {
    // A position that is absent or 0 means 1, so ESC[H goes to the top left. Positions past the
    // edge stop at the last row or column: row 30 of 25 becomes 25.
    int row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
    int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
    row_ = std::min(row, rows_);
    column_ = std::min(column, columns_);
    wrapPending_ = false;
    return;
  }
  if (final == 'm') {
    // The numbers act from left to right on the same pen, so 0;5;93 resets it, turns blinking on
    // and then sets foreground 93 - 90 + 8 = 11.
    for (int n : numbers) {
      if (n == 0) {
        pen_ = GridCell{};
      } else if (n == 5) {
        pen_.blink = true;
      } else if (n >= 30 && n <= 37) {
        pen_.foreground = n - 30;
      } else if (n >= 90 && n <= 97) {
        pen_.foreground = n - 90 + 8;
      } else if (n >= 40 && n <= 47) {
        pen_.background = n - 40;
      } else {
        unknown_.push_back("SGR " + std::to_string(n));
      }
    }
    return;
  }
  unknown_.push_back("ESC[" + std::string(parameters) + final);
}

// The column stays as it is; only a carriage return or a wrap goes back to column 1. On the bottom
// row the cursor stays put and the content scrolls.
void AnsiGrid::lineFeed() {
  wrapPending_ = false;
  if (row_ < rows_) {
    ++row_;
    return;
  }
  // The rows move up; the new bottom row is erased in the current background, as
  // terminals with background colour erase do.
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  GridCell blank;
  blank.background = pen_.background;
  cells_.insert(cells_.end(), static_cast<std::size_t>(columns_), blank);
}

void AnsiGrid::put(std::string glyph) {
  // The wrap waits for the next glyph. Filling all 80 columns of the bottom row therefore does not
  // scroll; the 81st glyph does.
  if (wrapPending_) {
    column_ = 1;
    lineFeed();
  }
  GridCell& target = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)];
  // The pen is copied whole, with its own blank glyph, so the real glyph has to be set after it.
  target = pen_;
  target.glyph = std::move(glyph);
  if (column_ < columns_) {
    ++column_;
  } else {
    wrapPending_ = true;
  }
}

std::string AnsiGrid::picture() const {
  auto hex = [](int colour) { return colour < 0 ? '.' : "0123456789abcdef"[colour]; };
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) out += cell(row, column).glyph;
    out += "\n";
  }
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      const GridCell& c = cell(row, column);
      out += hex(c.foreground);
      out += hex(c.background);
      if (c.blink) out += '*';
    }
    out += "\n";
  }
  out += "cursor " + std::to_string(row_) + "," + std::to_string(column_) + "\n";
  for (const std::string& u : unknown_) out += "unknown " + u + "\n";
  return out;
}

}  // namespace vestra::testkit
