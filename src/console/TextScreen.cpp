/*
 * Keeps the grid, the cursor and the current attribute, and tells the renderer of a change right
 * after making it in its own copy. Text passes through store(), which fills one cell and moves the
 * cursor; at the last column, or at an end of line, nextRow() steps down or scrolls. The renderer
 * hears of stores, scrolls and ends of line, but not of cursor moves or colour changes.
 */
#include "console/TextScreen.h"

#include <algorithm>

#include "core/RunError.h"
#include "core/Texts.h"

namespace vestra::console {
namespace {

[[noreturn]] void outsideScreen(int row, int column) {
  throw core::RunError(core::error::kIllegalCall, "screen position row " + std::to_string(row) +
                                                      " column " + std::to_string(column));
}

}  // namespace

std::uint8_t TextAttribute::byte() const {
  // A blinking colour loses its bit 4 to the mask and shows it as bit 7: 20 on 1 gives 0x80 | 0x10
  // | 0x04 = 0x94.
  int blink = foreground >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink | (background & 0x07) << 4 | (foreground & 0x0F));
}

// A size of zero or less becomes 1, so the cursor's start at row 1, column 1 is always a real
// cell.
TextScreen::TextScreen(host::ScreenSize size, ScreenRenderer* renderer)
    : columns_(std::max(size.columns, 1)),
      rows_(std::max(size.rows, 1)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      renderer_(renderer) {}

std::size_t TextScreen::indexOf(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) outsideScreen(row, column);
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
         static_cast<std::size_t>(column - 1);
}

void TextScreen::moveTo(int row, int column) {
  // Called for its range check alone, and first, so that a refused position leaves the cursor
  // where it was.
  indexOf(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TextScreen::setColours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 7) {
    throw core::RunError(core::error::kIllegalCall, "screen colours " + std::to_string(foreground) +
                                                        " on " + std::to_string(background));
  }
  attribute_ = TextAttribute{foreground, background};
}

void TextScreen::writeText(std::string_view text) {
  // Widened: a text longer than the screen must not wrap the sum around.
  if (static_cast<long long>(cursorColumn_) - 1 + static_cast<long long>(text.size()) > columns_) {
    // With 80 columns and the cursor at 76, five characters still fit (75 + 5 = 80) and six go
    // down.
    nextRow();
  }
  for (char c : text) store(static_cast<std::uint8_t>(c));
}

void TextScreen::writeRun(int count, std::uint8_t code) {
  writeText(core::repeatChar(count, code));
}

void TextScreen::endLine() {
  nextRow();
  if (renderer_ != nullptr) renderer_->lineEnded();
}

void TextScreen::store(std::uint8_t code) {
  Cell stored{code, attribute_.byte()};
  cells_[indexOf(cursorRow_, cursorColumn_)] = stored;
  if (renderer_ != nullptr) renderer_->cellStored(cursorRow_, cursorColumn_, stored);
  if (cursorColumn_ == columns_) {
    nextRow();
  } else {
    ++cursorColumn_;
  }
}

void TextScreen::nextRow() {
  cursorColumn_ = 1;
  if (cursorRow_ < rows_) {
    ++cursorRow_;
    return;
  }
  // The uncovered row takes the colours in force now, not those of the row above it.
  Cell blank{' ', attribute_.byte()};
  std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), blank);
  if (renderer_ != nullptr) renderer_->scrolled(blank);
}

Cell TextScreen::cell(int row, int column) const {
  return cells_[indexOf(row, column)];
}

void TextScreen::fill(Cell cell) {
  std::fill(cells_.begin(), cells_.end(), cell);
}

void TextScreen::put(int row, int column, Cell cell) {
  cells_[indexOf(row, column)] = cell;
}

}  // namespace vestra::console
