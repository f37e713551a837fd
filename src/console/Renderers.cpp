#include "console/Renderers.h"

#include "console/CodePage437.h"

namespace vestra::console {
namespace {

// The PC orders its colours blue-green-red, ANSI red-green-blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void AnsiRenderer::moveCursor(int row, int column) {
  if (row == row_ && column == column_) return;
  pending_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  row_ = row;
  column_ = column;
}

void AnsiRenderer::setAttribute(std::uint8_t attribute) {
  if (attribute == attribute_) return;
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  int foregroundCode = (foreground >= 8 ? 90 : 30) + kAnsiOfPc[foreground & 0x07];
  // A full reset first, so nothing the terminal had set before (bold, underline) remains.
  pending_ +=
      "\x1b[0;" + std::to_string(foregroundCode) + ";" + std::to_string(40 + kAnsiOfPc[background]);
  if ((attribute & 0x80) != 0) pending_ += ";5";
  pending_ += "m";
  attribute_ = attribute;
}

void AnsiRenderer::cellStored(int row, int column, Cell cell) {
  moveCursor(row, column);
  setAttribute(cell.attribute);
  if (utf8_) {
    appendUtf8(pending_, cell.code);
  } else {
    appendAscii(pending_, cell.code);
  }
  if (column >= size_.columns) {
    row_ = column_ = 0;
  } else {
    ++column_;
  }
}

void AnsiRenderer::scrolled(Cell blank) {
  // A line feed on the bottom row scrolls the terminal and fills the new row with the
  // current background, as the model does.
  setAttribute(blank.attribute);
  moveCursor(size_.rows, 1);
  pending_ += '\n';
  row_ = column_ = 0;
}

std::string AnsiRenderer::finish() {
  if (attribute_ < 0) return {};
  attribute_ = -1;
  return "\x1b[0m";
}

std::string AnsiRenderer::present(int cursorRow, int cursorColumn) {
  moveCursor(cursorRow, cursorColumn);
  std::string out;
  out.swap(pending_);
  return out;
}

// The full block the screens draw their shadows with.
constexpr std::uint8_t kShadowBlock = 0xDB;

void LineRenderer::cellStored(int, int, Cell cell) {
  if (utf8_) {
    appendUtf8(line_, cell.code);
  } else {
    appendAscii(line_, cell.code);
  }
  lineOpen_ = true;
  lineHasText_ = lineHasText_ || cell.code != kShadowBlock;
}

void LineRenderer::lineEnded() {
  // The end of line that only moves the cursor down to an empty row makes no blank line.
  if (!lineOpen_) return;
  if (lineHasText_) pending_ += line_ + '\n';
  line_.clear();
  lineOpen_ = false;
  lineHasText_ = false;
}

std::string LineRenderer::present(int, int) {
  std::string out;
  out.swap(pending_);
  return out;
}

std::string LineRenderer::finish() {
  // A text the run ended in the middle of is shown as far as it got.
  std::string out = lineHasText_ ? line_ + '\n' : std::string();
  line_.clear();
  lineOpen_ = lineHasText_ = false;
  return out;
}

}  // namespace vestra::console
