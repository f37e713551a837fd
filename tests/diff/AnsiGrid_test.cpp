// The picture the differential compares is only as good as the replay of the renderer's
// bytes: replaying every screen the program draws must give back the model's cells.
#include "support/AnsiGrid.h"

#include <gtest/gtest.h>

#include "console/CodePage437.h"
#include "console/Console.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::testkit {
namespace {

// The PC orders its colours blue-green-red, ANSI red-green-blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every cell of the grid shows what the model holds; a cell the renderer never wrote
// still holds the model's untouched blank.
void expectSameScreen(const console::TextScreen& model, const AnsiGrid& grid) {
  for (int row = 1; row <= model.rows(); ++row) {
    for (int column = 1; column <= model.columns(); ++column) {
      console::Cell cell = model.cell(row, column);
      const GridCell& shown = grid.cell(row, column);
      std::string glyph;
      console::appendUtf8(glyph, cell.code);
      if (shown.foreground < 0) {
        EXPECT_EQ(cell.code, ' ') << row << "," << column;
        continue;
      }
      int foreground = cell.attribute & 0x0F;
      EXPECT_EQ(shown.glyph, glyph) << row << "," << column;
      EXPECT_EQ(shown.foreground, (foreground & 8) + kAnsiOfPc[foreground & 7])
          << row << "," << column;
      EXPECT_EQ(shown.background, kAnsiOfPc[(cell.attribute >> 4) & 7]) << row << "," << column;
      EXPECT_EQ(shown.blink, (cell.attribute & 0x80) != 0) << row << "," << column;
    }
  }
  EXPECT_EQ(grid.cursorRow(), model.cursorRow());
  EXPECT_EQ(grid.cursorColumn(), model.cursorColumn());
  EXPECT_TRUE(grid.unknown().empty()) << grid.unknown().front();
}

class AnsiGridTest : public ::testing::Test {
 protected:
  AnsiGridTest() { host.screenSize = host::ScreenSize{80, 25}; }
  BoardDir board;
  TestHost host{board.path()};
};

TEST_F(AnsiGridTest, ReplaysEveryScreenOfANightAsTheModelHoldsIt) {
  console::Console console(host);
  console.titleScreen();
  console.archiveBox("221226", console::LogArchived::zipped);
  console.progressLine();
  console.fatalMessage(61, "write VESTRA.UPL");
  AnsiGrid grid;
  grid.feed(host.screen);
  expectSameScreen(console.screen(), grid);
}

TEST_F(AnsiGridTest, ReplaysTheMissingLogAlert) {
  console::Console console(host);
  console.titleScreen();
  console.missingLogAlert();
  AnsiGrid grid;
  grid.feed(host.screen);
  expectSameScreen(console.screen(), grid);
}

TEST_F(AnsiGridTest, ScrollsAtTheBottomRowAsTheModelDoes) {
  console::Console console(host);
  console.titleScreen();
  console.archiveBox("221226", console::LogArchived::renamed);
  for (int i = 0; i < 12; ++i) console.fatalMessage(i, "a line that scrolls the screen up");
  AnsiGrid grid;
  grid.feed(host.screen);
  expectSameScreen(console.screen(), grid);
}

TEST(AnsiGrid, ReportsWhatItDoesNotKnow) {
  AnsiGrid grid(10, 3);
  grid.feed("\x1b[2J\x1b[1;31;4mA\x07");
  EXPECT_EQ(grid.unknown(), (std::vector<std::string>{"ESC[2J", "SGR 1", "SGR 4", "\x07"}));
  EXPECT_EQ(grid.cell(1, 1).glyph, "A");
  EXPECT_EQ(grid.cell(1, 1).foreground, 1);
}

TEST(AnsiGrid, AGlyphInTheLastColumnWrapsOnlyWithTheNextOne) {
  AnsiGrid grid(3, 2);
  grid.feed("\x1b[1;3Hab");
  EXPECT_EQ(grid.cell(1, 3).glyph, "a");
  EXPECT_EQ(grid.cell(2, 1).glyph, "b");
  EXPECT_EQ(grid.cursorRow(), 2);
  EXPECT_EQ(grid.cursorColumn(), 2);
}

}  // namespace
}  // namespace vestra::testkit
