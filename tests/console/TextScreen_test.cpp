/*
 * Drives a TextScreen through cursor moves, colour changes and writes, then reads back cells,
 * cursor and attribute to fix its rules for wrapping and scrolling. Rows and columns count from 1.
 * Where it matters which cells a write touched, the screen is first filled with a marker cell.
 * Arguments out of range must end in a core::RunError with number 5.
 */
#include "console/TextScreen.h"

#include <gtest/gtest.h>

#include "core/RunError.h"

namespace vestra::console {
namespace {

// The tests write no '.' themselves and set no colours that give 0x4E, so a stray write shows in
// the code or in the attribute.
constexpr Cell kEarlier{'.', 0x4E};

// The codes of one row, columns `from` to `to`.
std::string rowText(const TextScreen& screen, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(screen.cell(row, column).code);
  }
  return text;
}

struct Position {
  int columns, rows, row, column;
  bool inside;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Position. Without it a failing case would be shown as raw bytes.
void PrintTo(const Position& p, std::ostream* os) {
  *os << "row " << p.row << ", column " << p.column << " of " << p.columns << " x " << p.rows;
}

class MoveTest : public testing::TestWithParam<Position> {};

TEST_P(MoveTest, PositionsOutsideTheScreenAreError5) {
  const Position p = GetParam();
  TextScreen screen({p.columns, p.rows});
  // No case asks for row 2 or column 2, so both a move that does nothing and a refused move that
  // still shifts the cursor are noticed.
  screen.moveTo(2, 2);
  if (p.inside) {
    screen.moveTo(p.row, p.column);
    EXPECT_EQ(screen.cursorRow(), p.row);
    EXPECT_EQ(screen.cursorColumn(), p.column);
    return;
  }
  try {
    screen.moveTo(p.row, p.column);
    FAIL() << "no error for row " << p.row << ", column " << p.column;
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 5);
  }
  EXPECT_EQ(screen.cursorRow(), 2);  // a failed move leaves the cursor
  EXPECT_EQ(screen.cursorColumn(), 2);
}

// The limits follow the size given to the constructor: column 51 is refused on 40 columns though
// 80 would hold it, and row 11 is refused on 10 rows.
INSTANTIATE_TEST_SUITE_P(
    Positions, MoveTest,
    testing::Values(Position{80, 25, 1, 1, true}, Position{80, 25, 25, 80, true},
                    Position{80, 25, 0, 1, false}, Position{80, 25, 1, 0, false},
                    Position{80, 25, 26, 1, false}, Position{80, 25, 1, 81, false},
                    Position{80, 25, -1, -1, false}, Position{40, 25, 4, 40, true},
                    Position{40, 25, 4, 51, false}, Position{80, 10, 11, 21, false},
                    Position{132, 43, 43, 132, true}));

TEST(TextAttribute, IsThePcAttributeByte) {
  struct Case {
    int foreground, background;
    std::uint8_t byte;
  };
  // The foreground's low four bits fill bits 0 to 3, the background bits 4 to 6, and a foreground
  // of 16 or more sets bit 7. So 23 on 0 is 16 + 7 and gives 0x80 + 0x07 = 0x87.
  for (Case c : {Case{15, 1, 0x1F}, Case{7, 1, 0x17}, Case{8, 0, 0x08}, Case{7, 0, 0x07},
                 Case{23, 0, 0x87}, Case{31, 7, 0xFF}, Case{0, 0, 0x00}}) {
    EXPECT_EQ((TextAttribute{c.foreground, c.background}).byte(), c.byte)
        << c.foreground << " on " << c.background;
  }
}

TEST(TextScreen, ColoursOutsideTheirRangeAreError5) {
  TextScreen screen;
  // Each pair breaks one limit by one: the foreground runs from 0 to 31, the background from 0 to
  // 7.
  for (auto [foreground, background] : {std::pair{32, 0}, {-1, 0}, {7, 8}, {7, -1}}) {
    try {
      screen.setColours(foreground, background);
      ADD_FAILURE() << foreground << " on " << background;
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
  // The colours of a fresh screen must survive all four refusals. A background stored before the
  // check of {7, -1} would show here.
  EXPECT_EQ(screen.attribute(), (TextAttribute{7, 0}));
}

TEST(TextScreen, WritesStoreCodeAndCurrentAttributeAndMoveTheCursor) {
  TextScreen screen;
  screen.fill(kEarlier);
  screen.moveTo(3, 10);
  screen.setColours(15, 1);
  screen.writeText("AB");
  screen.setColours(23, 0);
  // The run starts at column 12, where the text left the cursor. The new colours apply from here
  // on, and "AB" keeps 0x1F.
  screen.writeRun(3, 0xDB);
  EXPECT_EQ(screen.cell(3, 10), (Cell{'A', 0x1F}));
  EXPECT_EQ(screen.cell(3, 11), (Cell{'B', 0x1F}));
  for (int column = 12; column <= 14; ++column) {
    EXPECT_EQ(screen.cell(3, column), (Cell{0xDB, 0x87}));
  }
  EXPECT_EQ(screen.cell(3, 9), kEarlier);
  EXPECT_EQ(screen.cell(3, 15), kEarlier);
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 15);
  screen.endLine();
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cell(4, 1), kEarlier);  // an end of line writes nothing
}

TEST(TextScreen, ATextThatDoesNotFitStartsOnTheNextRow) {
  TextScreen screen;
  screen.fill(kEarlier);
  screen.moveTo(5, 75);
  screen.writeText("123456");  // 74 + 6 = 80 fits exactly
  EXPECT_EQ(rowText(screen, 5, 75, 80), "123456");
  EXPECT_EQ(screen.cursorRow(), 6);  // stored in column 80: on to the next row
  EXPECT_EQ(screen.cursorColumn(), 1);

  screen.moveTo(7, 76);
  screen.writeText("123456");  // 75 + 6 > 80
  // The text is not split to use the five free cells: it moves down whole and leaves them as they
  // were.
  EXPECT_EQ(rowText(screen, 7, 76, 80), ".....");
  EXPECT_EQ(rowText(screen, 8, 1, 7), "123456.");
  EXPECT_EQ(screen.cursorRow(), 8);
  EXPECT_EQ(screen.cursorColumn(), 7);
}

TEST(TextScreen, ATextLongerThanARowWrapsAtTheLastColumn) {
  TextScreen screen({10, 5});
  screen.fill(kEarlier);
  screen.moveTo(1, 1);
  screen.writeText("abcdefghijklm");  // longer than the row: first on to row 2
  // Row 1 was free from its first column, but 13 characters exceed 10, so the text still goes down
  // first.
  EXPECT_EQ(rowText(screen, 1, 1, 10), "..........");
  EXPECT_EQ(rowText(screen, 2, 1, 10), "abcdefghij");
  EXPECT_EQ(rowText(screen, 3, 1, 4), "klm.");
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 4);
}

TEST(TextScreen, GoingDownFromTheBottomRowScrollsTheScreen) {
  TextScreen screen({4, 3});
  screen.fill(kEarlier);
  screen.put(1, 1, Cell{'1', 0x07});
  screen.put(2, 1, Cell{'2', 0x07});
  screen.moveTo(3, 1);
  screen.setColours(7, 1);
  screen.writeText("3");
  // Row 3 is the last, so all rows move up by one: the '1' is lost, '2' lands in row 1 and '3' in
  // row 2.
  screen.endLine();
  EXPECT_EQ(rowText(screen, 1, 1, 4), "2...");
  EXPECT_EQ(rowText(screen, 2, 1, 4), "3...");
  EXPECT_EQ(screen.cell(3, 1), (Cell{' ', 0x17}));  // the new row: blanks in the attribute
  EXPECT_EQ(screen.cell(3, 4), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 1);

  // Four characters fill the row exactly. The step past column 4 scrolls at once, without waiting
  // for another character, so the text is then found in row 2.
  screen.writeText("wxyz");  // stored in the last column of the bottom row
  EXPECT_EQ(rowText(screen, 2, 1, 4), "wxyz");
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(TextScreen, ANegativeRunIsError5) {
  TextScreen screen;
  try {
    screen.writeRun(-1, 0xDB);
    FAIL();
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

}  // namespace
}  // namespace vestra::console
