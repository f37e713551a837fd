// The real binary on a real terminal (tmux) and on a pipe.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/CodePage437.h"
#include "console/Console.h"
#include "core/BuildConfig.h"
#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/PosixTmux.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::console {
namespace {

using testkit::BoardDir;
using testkit::PaneCapture;
using testkit::TerminalCell;

// ANSI colour indexes of the PC colours the screens use.
constexpr int kBrightWhite = 15;
constexpr int kBlue = 4;
constexpr int kDarkGrey = 8;
constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string times(int n, const std::string& glyph) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

// What the terminal showed before the run: row r holds its number and copies of a letter,
// the last column stays blank.
std::string earlierRow(int row, int columns = 80) {
  char number[4];
  std::snprintf(number, sizeof number, "%02d", row);
  return number +
         std::string(static_cast<std::size_t>(columns - 3), static_cast<char>('a' + row - 1));
}

std::string earlierScreen(int columns) {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    text += earlierRow(row, columns) + (row < 25 ? "\n" : "");
  }
  return text;
}

class ExpectedPane {
 public:
  ExpectedPane() {
    pane_.rows.assign(25, std::vector<TerminalCell>(80));
    for (int row = 1; row <= 25; ++row) paint(row, 1, earlierRow(row), -1, -1);
  }

  void paint(int row, int column, const std::string& text, int foreground, int background,
             bool blink = false) {
    for (const std::string& glyph : testkit::utf8Characters(text)) {
      pane_.rows.at(row - 1).at(column - 1) = TerminalCell{glyph, foreground, background, blink};
      ++column;
    }
  }

  // In ASCII for a terminal whose locale is not UTF-8.
  void paintTitle(bool ascii = false) {
    const std::string bar = ascii ? "-" : "\u2550", side = ascii ? "|" : "\u2502",
                      block = ascii ? "#" : "\u2588";
    auto top = [&](int n) {
      return (ascii ? "+" : "\u2552") + times(n, bar) + (ascii ? "+" : "\u2555");
    };
    auto bottom = [&](int n) {
      return (ascii ? "+" : "\u2558") + times(n, bar) + (ascii ? "+" : "\u255B");
    };
    paint(1, 1, top(77), kBrightWhite, kBlue);
    paint(2, 1,
          side + "  Das System.Log-Utility aus der KALMO-Mailbox ZAD-Quelte  Adr.:  " +
              std::string(core::kNodeAddress) + "  " + side,
          kBrightWhite, kBlue);
    paint(3, 1, bottom(77), kBrightWhite, kBlue);
    for (int row = 1; row <= 3; ++row) paint(row, 80, block, kDarkGrey, kBlack);
    paint(4, 28, top(21), kLightGrey, kBlue);
    paint(5, 28, side + " VESTRA Version 0.99 " + side, kLightGrey, kBlue);
    paint(6, 28, bottom(21), kLightGrey, kBlue);
    paint(4, 2, times(26, block), kDarkGrey, kBlack);
    paint(4, 51, times(30, block), kDarkGrey, kBlack);
    paint(5, 51, block, kDarkGrey, kBlack);
    paint(6, 51, block, kDarkGrey, kBlack);
    paint(7, 29, times(23, block), kDarkGrey, kBlack);
  }

  const PaneCapture& pane() const { return pane_; }

 private:
  PaneCapture pane_;
};

// Runs vestra with `words` in `board` on a terminal of `columns` x `rows` that already shows
// earlierScreen(columns), at the frozen clock, with `bin` first on PATH when given and the
// environment `settings` ("LC_ALL=C TERM=dumb") on top of a UTF-8 locale.
struct TerminalRun {
  std::optional<int> exitStatus;
  PaneCapture pane;
  std::string errors;  // standard error, kept apart so that the pane shows the screens alone
};

TerminalRun runOnTerminal(const BoardDir& board, int columns, const std::string& words,
                          const std::string& bin = "", const std::string& afterwards = "",
                          int rows = 25, const std::string& settings = "") {
  BoardDir scratch;
  scratch.put("earlier", earlierScreen(columns));
  std::string path = bin.empty() ? "" : "PATH=" + quoted(bin) + ":\"$PATH\" ";
  std::string clock;
  for (const std::string& setting : testkit::frozenClock()) clock += quoted(setting) + " ";
  std::string vestra;
  for (const std::string& part : testkit::vestraCommand()) vestra += quoted(part) + " ";
  // vestra keeps the pid that the inner shell writes down, so its clock can be forgotten.
  std::string command = "cd " + quoted(board.path()) + " && cat " +
                        quoted(scratch.file("earlier")) + " && sh -c 'echo $$ >" +
                        scratch.file("pid") + "; exec \"$@\"' sh env LC_ALL=C.UTF-8 " + settings +
                        " " + clock + path + vestra + " " + words + " 2>" +
                        quoted(scratch.file("stderr")) + afterwards;
  testkit::TmuxSession session(columns, rows, command);
  TerminalRun run;
  run.exitStatus = session.waitForExit(std::chrono::seconds(30));
  if (scratch.has("pid")) testkit::forgetFrozenClock(std::stoi(scratch.get("pid")));
  run.pane = session.capture();
  if (scratch.has("stderr")) run.errors = scratch.get("stderr");
  return run;
}

bool toolsMissing(std::string& why) {
  if (!testkit::tmuxAvailable()) {
    why = "tmux is not installed";
  } else if (!testkit::faketimeAvailable()) {
    why = "faketime is not installed";
  }
  return !why.empty();
}

TEST(RealTerminal, TitleAndMissingLogAlertAtTheirCellsInTheirColours) {
  std::string why;
  if (toolsMissing(why)) GTEST_SKIP() << why;
  BoardDir board;
  TerminalRun run = runOnTerminal(board, 80, "");
  ASSERT_EQ(run.exitStatus, std::optional<int>(0));

  ExpectedPane expected;
  expected.paintTitle();
  expected.paint(12, 30, "SYSTEM.LOG   FEHLT!", kLightGrey, kBlack, /*blink=*/true);
  expected.paint(13, 30, "SYSTEM.LOG MISSING!", kLightGrey, kBlack, /*blink=*/true);
  EXPECT_EQ(testkit::picture(run.pane), testkit::picture(expected.pane()));
  EXPECT_EQ(run.pane.cursorRow, 14);
  EXPECT_EQ(run.pane.cursorColumn, 1);
  EXPECT_EQ(board.get("VESTRA.ERR"), "System.Log fehlte am 12-22-2026 um 23:59:30\r\n");
}

// A window smaller than the screens, or a terminal that takes no escape sequences, gets the
// lines that cron gets: the night is done, nothing is recorded, and no colour is set.
TEST(RealTerminal, ASmallOrDumbTerminalGetsThePlainLinesAndTheNightIsDone) {
  std::string why;
  if (toolsMissing(why)) GTEST_SKIP() << why;
  struct Case {
    int columns;
    int rows;
    std::string settings;
  };
  for (const Case& c : {Case{80, 15, ""}, Case{40, 25, ""}, Case{79, 25, ""},
                        Case{80, 25, "TERM=dumb"}, Case{80, 15, "LC_ALL=C"}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " " + c.settings);
    BoardDir board;
    board.put("SYSTEM.LOG", "22.12. 00:29:31  *** Anruf auf Node 1\r\n");
    TerminalRun run = runOnTerminal(board, c.columns, "U W", "", "", c.rows, c.settings);
    ASSERT_EQ(run.exitStatus, std::optional<int>(0));
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(board.has("VESTRA.ERR"));
    EXPECT_TRUE(board.has("221226.LOG"));
    std::string shown;
    for (int row = 1; row <= c.rows; ++row) {
      shown += run.pane.text(row, 1, c.columns);
      for (int column = 1; column <= c.columns; ++column) {
        ASSERT_EQ(run.pane.cell(row, column).foreground, -1) << row << "," << column;
        ASSERT_EQ(run.pane.cell(row, column).background, -1) << row << "," << column;
      }
    }
    EXPECT_NE(shown.find("SYSTEM.LOG HAS BEEN RENAMED TO 221226.LOG"), std::string::npos) << shown;
    const std::string versionBox =
        c.settings == "LC_ALL=C" ? "| VESTRA Version 0.99 |" : "\u2502 VESTRA Version 0.99 \u2502";
    EXPECT_NE(shown.find(versionBox), std::string::npos) << shown;
  }
}

// Under a locale that is not UTF-8 the screens are drawn at their places in ASCII.
TEST(RealTerminal, ACLocaleGetsTheScreensInAscii) {
  std::string why;
  if (toolsMissing(why)) GTEST_SKIP() << why;
  BoardDir board;
  TerminalRun run = runOnTerminal(board, 80, "", "", "", 25, "LC_ALL=C");
  ASSERT_EQ(run.exitStatus, std::optional<int>(0));
  ExpectedPane expected;
  expected.paintTitle(/*ascii=*/true);
  expected.paint(12, 30, "SYSTEM.LOG   FEHLT!", kLightGrey, kBlack, /*blink=*/true);
  expected.paint(13, 30, "SYSTEM.LOG MISSING!", kLightGrey, kBlack, /*blink=*/true);
  EXPECT_EQ(testkit::picture(run.pane), testkit::picture(expected.pane()));
  for (const auto& row : run.pane.rows) {
    for (const TerminalCell& cell : row) {
      ASSERT_EQ(cell.glyph.size(), 1u) << cell.glyph;
      ASSERT_LT(static_cast<unsigned char>(cell.glyph[0]), 0x80);
    }
  }
}

TEST(RealTerminal, ArchiveBoxAndProgressLineBelowTheTitle) {
  std::string why;
  if (toolsMissing(why)) GTEST_SKIP() << why;
  BoardDir board;
  board.put("SYSTEM.LOG", testkit::readFile(testkit::sourceDir() + "/examples/board/SYSTEM.LOG"));
  // An archiver for the test: moves the dated log into the archive, as PKZIP -M does.
  BoardDir bin;
  bin.put("PKZIP",
          "#!/bin/sh\n"
          "[ \"$1\" = -M ] || exit 16\n"
          "if command -v zip >/dev/null; then exec zip -m -q \"$2.ZIP\" \"$3\"; fi\n"
          "cat \"$3\" >> \"$2.ZIP\" && rm -f \"$3\"\n");
  std::filesystem::permissions(bin.file("PKZIP"), std::filesystem::perms::owner_all);
  TerminalRun run = runOnTerminal(board, 80, "Z G", bin.path());
  ASSERT_EQ(run.exitStatus, std::optional<int>(0));
  ASSERT_FALSE(board.has("SYSTEM.LOG"));

  ExpectedPane expected;
  expected.paintTitle();
  int row = 11;
  expected.paint(row++, 21, "\u2553" + times(42, "\u2500") + "\u2556", kLightGrey, kBlue);
  for (const char* line : {"\u2551SYSTEM.LOG WURDE UMBENANNT  IN 221226.LOG \u2551",
                           "\u2551SYSTEM.LOG HAS BEEN RENAMED TO 221226.LOG \u2551",
                           "\u2551"
                           "221226.LOG WURDE GEZIPPT NACH SYSLOGS.ZIP \u2551",
                           "\u2551"
                           "221226.LOG HAS BEEN ZIPPED TO SYSLOGS.ZIP \u2551"}) {
    expected.paint(row++, 21, line, kLightGrey, kBlue);
  }
  expected.paint(row, 21, "\u2559" + times(42, "\u2500") + "\u255C", kLightGrey, kBlue);
  ASSERT_TRUE(board.has("LOGUPL.ANS"));
  expected.paint(17, 12, "Statistik wird erstellt.....      Making the statistics....", kLightGrey,
                 kBlue);
  EXPECT_EQ(testkit::picture(run.pane), testkit::picture(expected.pane()));
  EXPECT_EQ(run.pane.cursorRow, 18);
  EXPECT_EQ(run.pane.cursorColumn, 1);
}

TEST(RealTerminal, TheTerminalGetsItsOwnColoursBackAtTheEnd) {
  std::string why;
  if (toolsMissing(why)) GTEST_SKIP() << why;
  BoardDir board;
  board.put("SYSTEM.LOG", "22.12. 00:29:31  *** Anruf auf Node 1\r\n");
  // What the shell prints next, at the cursor the run left on row 15.
  TerminalRun run = runOnTerminal(board, 80, "", "", "; printf AFTER");
  ASSERT_TRUE(run.exitStatus.has_value());
  EXPECT_EQ(run.pane.text(15, 1, 5), "AFTER");
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(run.pane.cell(15, column).foreground, -1) << column;
    EXPECT_EQ(run.pane.cell(15, column).background, -1) << column;
  }
  EXPECT_EQ(run.pane.cell(14, 21).background, kBlue) << "the box keeps its colours";
}

// Neither an escape byte nor the lines that are nothing but shadow blocks.
TEST(PipedOutput, ReadableLinesWithoutAnEscapeByte) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  auto result = testkit::runVestraAt({}, board.path(), {"LC_ALL=C"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  const std::string expected =
      "\u2552" + times(77, "\u2550") + "\u2555\u2588\n" +
      "\u2502  Das System.Log-Utility aus der KALMO-Mailbox ZAD-Quelte  Adr.:  " +
      core::kNodeAddress + "  \u2502\u2588\n" + "\u2558" + times(77, "\u2550") + "\u255B\u2588\n" +
      "\u2552" + times(21, "\u2550") + "\u2555\n" + "\u2502 VESTRA Version 0.99 \u2502\n" +
      "\u2558" + times(21, "\u2550") + "\u255B\n" + "SYSTEM.LOG   FEHLT!\nSYSTEM.LOG MISSING!\n";
  EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace vestra::console
