/*
 * Draws the console's screens on a modelled terminal and compares them, cell by cell, with screens
 * the tests paint from their own tables. ExpectedScreen holds the wanted cells and picture turns
 * either side into text, so that a failure can be read row by row. The ConsoleTest fixture starts
 * from a screen full of earlier output, which shows up a cell drawn by mistake. Further tests
 * press the break at a chosen moment, vary the size and abilities of the terminal, and send whole
 * runs through app::run.
 */
#include "console/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/Dispatch.h"
#include "console/CodePage437.h"
#include "core/BuildConfig.h"
#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::console {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

// What the screen showed before the run.
constexpr Cell kEarlier{'.', 0x4E};

// The low four bits are the foreground and the next three the background: 15 on 1 is 0x1F. A
// foreground from 16 up blinks, which is the top bit: 23 is 16 + 7, so 23 on 0 becomes 0x87.
constexpr std::uint8_t kBanner = 0x1F;    // 15 on 1
constexpr std::uint8_t kBox = 0x17;       // 7 on 1
constexpr std::uint8_t kShadow = 0x08;    // 8 on 0
constexpr std::uint8_t kPlain = 0x07;     // 7 on 0
constexpr std::uint8_t kBlinking = 0x87;  // 23 on 0

// The code is one byte of code page 437, not a UTF-8 character, so n bytes fill n columns.
std::string times(int n, char code) {
  return std::string(static_cast<std::size_t>(n), code);
}

// The 80 x 25 screen a test expects, painted from the layouts' tables.
class ExpectedScreen {
 public:
  explicit ExpectedScreen(Cell earlier) : cells_(80 * 25, earlier) {}

  // Rows and columns count from 1, as on the console: row 2, column 1 is cell 80 of the vector.
  // The attribute is given whole, with foreground, background and blinking in one byte.
  void paint(int row, int column, std::string_view codes, std::uint8_t attribute) {
    for (char c : codes) {
      cells_[static_cast<std::size_t>((row - 1) * 80 + column - 1)] =
          Cell{static_cast<std::uint8_t>(c), attribute};
      ++column;
    }
  }

  // The banner takes columns 1 to 79 of rows 1 to 3, a corner, 77 lines and a corner, which leaves
  // column 80 for its shadow. The version box is 23 wide, columns 28 to 50 of rows 4 to 6. On row
  // 4 the shadow of the banner fills columns 2 to 27 and 51 to 80 around it, and row 7 holds the
  // box's own shadow, moved one column to the right.
  void paintTitle() {
    paint(1, 1, "\xD5" + times(77, '\xCD') + "\xB8", kBanner);
    paint(1, 80, "\xDB", kShadow);
    paint(2, 1,
          std::string("\xB3") +
              "  Das System.Log-Utility aus der KALMO-Mailbox ZAD-Quelte  Adr.:  " +
              core::kNodeAddress + "  \xB3",
          kBanner);
    paint(2, 80, "\xDB", kShadow);
    paint(3, 1, "\xD4" + times(77, '\xCD') + "\xBE", kBanner);
    paint(3, 80, "\xDB", kShadow);
    paint(4, 28, "\xD5" + times(21, '\xCD') + "\xB8", kBox);
    paint(5, 28, "\xB3 VESTRA Version 0.99 \xB3", kBox);
    paint(6, 28, "\xD4" + times(21, '\xCD') + "\xBE", kBox);
    paint(4, 2, times(26, '\xDB'), kShadow);
    paint(4, 51, times(30, '\xDB'), kShadow);
    paint(5, 51, "\xDB", kShadow);
    paint(6, 51, "\xDB", kShadow);
    paint(7, 29, times(23, '\xDB'), kShadow);
  }

  // The box is 44 columns wide, 21 to 64. It ends on row 14 after a rename and on row 16 when the
  // two zip lines are in it, which is why the closing line goes to whatever row has been reached.
  void paintBox(bool zipped) {
    int row = 11;
    paint(row++, 21, "\xD6" + times(42, '\xC4') + "\xB7", kBox);
    paint(row++, 21, "\xBASYSTEM.LOG WURDE UMBENANNT  IN 221226.LOG \xBA", kBox);
    paint(row++, 21, "\xBASYSTEM.LOG HAS BEEN RENAMED TO 221226.LOG \xBA", kBox);
    if (zipped) {
      // The literal is split after \xBA because a hex escape runs on through the digits that
      // follow: "\xBA221226" would be read as one number.
      paint(row++, 21,
            "\xBA"
            "221226.LOG WURDE GEZIPPT NACH SYSLOGS.ZIP \xBA",
            kBox);
      paint(row++, 21,
            "\xBA"
            "221226.LOG HAS BEEN ZIPPED TO SYSLOGS.ZIP \xBA",
            kBox);
    }
    paint(row, 21, "\xD3" + times(42, '\xC4') + "\xBD", kBox);
  }

  const std::vector<Cell>& cells() const { return cells_; }

 private:
  std::vector<Cell> cells_;
};

// One line per row: the glyphs, then each cell's attribute in hex, so that a failure shows
// the rows that differ.
std::string picture(const std::vector<Cell>& cells) {
  std::string out;
  for (int row = 0; row < 25; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d ", row + 1);
    out += label;
    // The codes become UTF-8, so that a failure message shows the frames as they look on the
    // screen.
    for (int column = 0; column < 80; ++column) appendUtf8(out, cells[row * 80 + column].code);
    out += " ";
    for (int column = 0; column < 80; ++column) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", cells[row * 80 + column].attribute);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

// Reads the 80 x 25 cells in the order ExpectedScreen keeps them, so that the two pictures can be
// compared as strings.
std::string picture(const TextScreen& screen) {
  std::vector<Cell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) cells.push_back(screen.cell(row, column));
  }
  return picture(cells);
}

// A console on an 80 x 25 screen that showed kEarlier everywhere, the cursor on row 20.
class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() : host_(board_.path()) {}

  // Made at the first use, so that a test can change host_ before the console sees it, as the
  // break test does. The earlier content and the cursor are set that once and not again, so later
  // calls go on from what was drawn.
  Console& console() {
    if (!console_) {
      console_ = std::make_unique<Console>(host_);
      console_->screen().fill(kEarlier);
      console_->screen().moveTo(20, 5);
    }
    return *console_;
  }
  TextScreen& screen() { return console().screen(); }

  // The order of these members matters: host_ is built from the path of board_, and console_, made
  // on host_, is destroyed before it.
  BoardDir board_;
  TestHost host_;
  std::unique_ptr<Console> console_;
};

TEST_F(ConsoleTest, TitleScreenLeavesEverythingElseAsItWas) {
  console().titleScreen();
  ExpectedScreen expected(kEarlier);
  expected.paintTitle();
  EXPECT_EQ(picture(screen()), picture(expected.cells()));
  // The last thing drawn is the shadow on row 7; the next output starts below it.
  EXPECT_EQ(screen().cursorRow(), 8);
  EXPECT_EQ(screen().cursorColumn(), 1);
  EXPECT_EQ(screen().attribute(), (TextAttribute{7, 0}));
}

TEST_F(ConsoleTest, BannerHoldsTheNodeAddressInColumns68To76) {
  // The columns below hold for an address of nine characters: 68 + 9 - 1 = 76. sizeof counts the
  // closing NUL, hence the - 1. Another length would move the blanks and the frame at column 79.
  static_assert(sizeof(core::kNodeAddress) - 1 == 9);
  console().titleScreen();
  std::string address;
  for (int column = 68; column <= 76; ++column) {
    address += static_cast<char>(screen().cell(2, column).code);
  }
  EXPECT_EQ(address, core::kNodeAddress);
  EXPECT_EQ(screen().cell(2, 66).code, ' ');
  EXPECT_EQ(screen().cell(2, 67).code, ' ');
  EXPECT_EQ(screen().cell(2, 77).code, ' ');
  EXPECT_EQ(screen().cell(2, 78).code, ' ');
  EXPECT_EQ(screen().cell(2, 79), (Cell{0xB3, kBanner}));
  EXPECT_EQ(screen().cell(2, 80), (Cell{0xDB, kShadow}));
}

TEST_F(ConsoleTest, MissingLogAlertBlinksOnRows12And13) {
  console().titleScreen();
  console().missingLogAlert();
  ExpectedScreen expected(kEarlier);
  expected.paintTitle();
  // Both texts have 19 characters, the German one thanks to its three blanks, so that they stand
  // flush one above the other.
  expected.paint(12, 30, "SYSTEM.LOG   FEHLT!", kBlinking);
  expected.paint(13, 30, "SYSTEM.LOG MISSING!", kBlinking);
  EXPECT_EQ(picture(screen()), picture(expected.cells()));
  EXPECT_EQ(screen().cursorRow(), 14);
  EXPECT_EQ(screen().cursorColumn(), 1);
  // The alert leaves its blinking colours set, unlike the title, which goes back to 7 on 0.
  EXPECT_EQ(screen().attribute(), (TextAttribute{23, 0}));
}

// One night's switches and the row the cursor must end on.
struct NightCase {
  bool zipLog;
  bool charts;
  int cursorRow;
};

// GoogleTest finds this by its name and prints a failing case as "ZG" or "--" instead of as raw
// bytes.
void PrintTo(const NightCase& c, std::ostream* os) {
  *os << (c.zipLog ? "Z" : "-") << (c.charts ? "G" : "-");
}

class NightScreens : public ConsoleTest, public testing::WithParamInterface<NightCase> {};

TEST_P(NightScreens, BoxAndProgressLineAtTheirRows) {
  const NightCase c = GetParam();
  console().titleScreen();
  console().archiveBox("221226", c.zipLog ? LogArchived::zipped : LogArchived::renamed);
  if (c.charts) console().progressLine();

  ExpectedScreen expected(kEarlier);
  expected.paintTitle();
  expected.paintBox(c.zipLog);
  if (c.charts) {
    expected.paint(17, 12, "Statistik wird erstellt.....      Making the statistics....", kBox);
  }
  EXPECT_EQ(picture(screen()), picture(expected.cells()));
  EXPECT_EQ(screen().cursorRow(), c.cursorRow);
  EXPECT_EQ(screen().cursorColumn(), 1);
  EXPECT_EQ(screen().attribute(), (TextAttribute{7, 1}));
}

// Without charts the cursor rests just below the box: row 15 when the box ends on 14, row 17 when
// it ends on 16. The progress line has its fixed place on row 17 in both cases, so with charts it
// is row 18.
INSTANTIATE_TEST_SUITE_P(Switches, NightScreens,
                         testing::Values(NightCase{false, false, 15}, NightCase{true, false, 17},
                                         NightCase{true, true, 18}, NightCase{false, true, 18}),
                         [](const testing::TestParamInfo<NightCase>& info) {
                           // Names of parameterized tests may hold letters, digits and
                           // underscores, so the "-" of PrintTo cannot be used here.
                           return std::string(info.param.zipLog ? "Zip" : "NoZip") +
                                  (info.param.charts ? "Charts" : "NoCharts");
                         });

TEST_F(ConsoleTest, ProgressLineKeepsTheColoursItFinds) {
  // The line sets no colours of its own: after 8 on 0 it comes out as 0x08, where after the box it
  // was 7 on 1. Its 59 characters fill columns 12 to 70, and column 71 must be as before.
  screen().setColours(8, 0);
  console().progressLine();
  EXPECT_EQ(screen().cell(17, 12), (Cell{'S', kShadow}));
  EXPECT_EQ(screen().cell(17, 70), (Cell{'.', kShadow}));
  EXPECT_EQ(screen().cell(17, 71), kEarlier);
}

TEST_F(ConsoleTest, FatalMessageStartsOnTheRowBelowTheCursor) {
  console().titleScreen();
  console().fatalMessage(75, "open VESTRA.ERR");
  const std::string message = "Error 75 at open VESTRA.ERR";
  // The cells behind the text are checked as well: the message must not clear the rest of its row.
  // The title left the cursor on row 8, hence row 9.
  for (int column = 1; column <= 80; ++column) {
    Cell want = column <= static_cast<int>(message.size())
                    ? Cell{static_cast<std::uint8_t>(message[column - 1]), kPlain}
                    : kEarlier;
    EXPECT_EQ(screen().cell(9, column), want) << "column " << column;
  }
  EXPECT_EQ(screen().cell(8, 1), kEarlier);
}

TEST_F(ConsoleTest, FatalMessageIgnoresTheBreak) {
  // With the break set, the other screens throw before their first text. This message must still
  // come out, as it may be the last the operator gets to see.
  host_.breakPressed = true;
  console().fatalMessage(61, "write VESTRA.ERR");
  // The fixture leaves the cursor on row 20, so the message starts on row 21.
  EXPECT_EQ(screen().cell(21, 1), (Cell{'E', kPlain}));
  EXPECT_EQ(host_.screen, "Error 61 at write VESTRA.ERR\n");
}

// A host whose break is pressed just before the n-th look at the break flag.
class BreakAtCheck : public TestHost {
 public:
  BreakAtCheck(std::string board, int n) : TestHost(std::move(board)), n_(n) {}
  bool breakRequested() override { return ++checks_ >= n_; }
  int checks() const { return checks_; }

 private:
  int n_;
  int checks_ = 0;
};

TEST(ConsoleBreak, IsTakenBeforeTheTextAndWhatWasDrawnReachesTheScreen) {
  BoardDir board;
  // Texts of the title: "╒", the run of "═", "╕", "█", then the banner of row 2.
  BreakAtCheck host(board.path(), 5);
  Console console(host);
  console.screen().fill(kEarlier);
  EXPECT_THROW(console.titleScreen(), KeyboardBreak);
  // Five looks and no more: after the break was seen no further text was tried.
  EXPECT_EQ(host.checks(), 5);
  // Four texts fill row 1 to its last column, and the fifth, the banner of row 2, must not have
  // left a single cell.
  for (int column = 1; column <= 80; ++column) {
    EXPECT_NE(console.screen().cell(1, column), kEarlier) << column;
    EXPECT_EQ(console.screen().cell(2, column), kEarlier) << column;
  }
  // What was drawn before the break must have been sent, as UTF-8, and its row ended with a line
  // feed.
  std::string row1 = "\u2552";
  for (int i = 0; i < 77; ++i) row1 += "\u2550";
  EXPECT_EQ(host.screen, row1 + "\u2555\u2588\n");
}

TEST(ConsoleBreak, IsCheckedBeforeEveryTextOfEveryScreen) {
  BoardDir board;
  for (int screenNumber = 0; screenNumber < 4; ++screenNumber) {
    TestHost host(board.path());
    // Pressed from the outset, so that a screen which drew its first text before looking would
    // leave a cell changed or a byte sent.
    host.breakPressed = true;
    Console console(host);
    console.screen().fill(kEarlier);
    auto draw = [&] {
      switch (screenNumber) {
        case 0:
          return console.titleScreen();
        case 1:
          return console.missingLogAlert();
        case 2:
          return console.archiveBox("221226", LogArchived::zipped);
        default:
          return console.progressLine();
      }
    };
    EXPECT_THROW(draw(), KeyboardBreak) << screenNumber;
    EXPECT_EQ(picture(console.screen()), picture(ExpectedScreen(kEarlier).cells()));
    EXPECT_EQ(host.screen, "") << screenNumber;
  }
}

// What cannot show the screens at their places gets their plain lines on an 80 x 25 model,
// in ASCII where the terminal shows no UTF-8; only a terminal of 80 x 25 or more that takes
// escapes gets them.
TEST(ConsoleSize, ASmallOrDumbTerminalGetsThePlainLines) {
  struct Case {
    std::optional<host::ScreenSize> terminal;
    bool utf8;
    bool drawn;
  };
  // Large enough, but it takes no escapes.
  const host::ScreenSize dumb{80, 25, false};
  // The sizes lie on both sides of the limit: 79 columns or 24 rows are too few, 80 x 25 is
  // enough. UTF-8 plays no part in whether the screens are drawn, just in the characters used.
  const Case cases[] = {
      {host::ScreenSize{40, 25}, true, false},
      {host::ScreenSize{80, 15}, true, false},
      {host::ScreenSize{79, 25}, true, false},
      {host::ScreenSize{80, 24}, false, false},
      {dumb, true, false},
      {host::ScreenSize{80, 25}, true, true},
      {host::ScreenSize{80, 25}, false, true},
      {std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal ? std::to_string(c.terminal->columns) + "x" +
                                  std::to_string(c.terminal->rows) +
                                  (c.terminal->escapes ? "" : " dumb") + (c.utf8 ? "" : " C")
                            : "no terminal");
    BoardDir board;
    TestHost host(board.path());
    host.screenSize = c.terminal;
    host.utf8 = c.utf8;
    Console console(host);
    // The model has the terminal's size when the screens are drawn and falls back to 80 x 25
    // otherwise, so the layouts keep their places even for 40 columns.
    EXPECT_EQ(console.screen().columns(), c.drawn ? c.terminal->columns : 80);
    EXPECT_EQ(console.screen().rows(), c.drawn ? c.terminal->rows : 25);
    console.titleScreen();
    console.archiveBox("221226", LogArchived::zipped);
    console.progressLine();
    console.leave();
    // An escape character in the output tells the drawn screens from the plain lines.
    EXPECT_EQ(host.screen.find('\x1b') == std::string::npos, !c.drawn) << host.screen;
    // Plain output that is no terminal stays UTF-8; a terminal gets what its locale shows.
    bool ascii = c.terminal && !c.utf8;
    if (ascii) {
      // Without the cast the test could not fail where char is signed: bytes from 0x80 up would be
      // negative and so below the limit.
      for (char byte : host.screen) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
    }
    if (!c.drawn) {
      EXPECT_NE(host.screen.find(ascii ? "| VESTRA Version 0.99 |\n"
                                       : "\u2502 VESTRA Version 0.99 \u2502\n"),
                std::string::npos)
          << host.screen;
      EXPECT_NE(host.screen.find("Making the statistics....\n"), std::string::npos);
    } else if (ascii) {
      EXPECT_NE(host.screen.find("+---------------------+"), std::string::npos) << host.screen;
    }
  }
}

TEST(ConsoleSize, IsTheTerminalsOr80By25) {
  BoardDir board;
  TestHost host(board.path());
  // A new Console is made for each look, so the two below are built after the host has been given
  // its other size.
  EXPECT_EQ(Console(host).screen().columns(), 80);
  EXPECT_EQ(Console(host).screen().rows(), 25);
  host.screenSize = host::ScreenSize{132, 43};
  EXPECT_EQ(Console(host).screen().columns(), 132);
  EXPECT_EQ(Console(host).screen().rows(), 43);
}

TEST(ConsoleSize, AWideTerminalShowsTheSameScreens) {
  BoardDir board;
  TestHost host(board.path());
  host.screenSize = host::ScreenSize{132, 43};
  Console console(host);
  console.screen().fill(kEarlier);
  console.titleScreen();
  console.archiveBox("221226", LogArchived::zipped);
  console.progressLine();
  ExpectedScreen expected(kEarlier);
  expected.paintTitle();
  expected.paintBox(true);
  expected.paint(17, 12, "Statistik wird erstellt.....      Making the statistics....", kBox);
  // The layouts stay in the upper left 80 x 25 cells. Column 81 is checked on each of these rows,
  // since a shadow or frame that went by the real width would show there.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console.screen().cell(row, column), expected.cells()[(row - 1) * 80 + column - 1])
          << row << "," << column;
    }
    EXPECT_EQ(console.screen().cell(row, 81), kEarlier);
  }
  EXPECT_EQ(console.screen().cursorRow(), 18);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
}

// Through the whole run: the narrow terminal ends in the error log during the title, before
// the command words are read (nothing but the error log is opened).
TEST(ConsoleInTheRun, ANarrowTerminalRunsTheNight) {
  BoardDir board;
  board.put("SYSTEM.LOG", "22.12. 00:29:31  *** Anruf auf Node 1\r\n");
  TestHost host(board.path());
  host.screenSize = host::ScreenSize{40, 25};
  // Forty columns do not keep the night from its work: the log gets its dated name and nothing is
  // reported as an error.
  EXPECT_EQ(app::run(host, "U W G"), app::kExitOk);
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_TRUE(board.has("221226.LOG"));
  EXPECT_EQ(host.diagnostics, "");
}

TEST(ConsoleInTheRun, BreakBeforeTheMissingLogAlertEndsTheRunThere) {
  BoardDir board;
  TestHost host(board.path());
  host.breakAtCall = 2;  // pressed as the probe opens the log, after the title was drawn
  // A break is no error: the exit status is that of a good run, and VESTRA.ERR is not written.
  EXPECT_EQ(app::run(host, ""), app::kExitOk);
  EXPECT_EQ(host.screen.find("FEHLT"), std::string::npos);
  EXPECT_NE(host.screen.find("VESTRA Version 0.99"), std::string::npos);
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  EXPECT_EQ(host.calls(CallKind::remove), 0);  // the run stopped before deleting the log
}

// Each session holds one call, one upload and one download, so the three counters checked below
// must come out at the same number.
std::string largeLog() {
  std::string log;
  for (int session = 0; session < 4000; ++session) {
    log += "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
    log += "22.12. 00:29:32  Anrufer: Ilse Vogt aus Thale, 16800 bps\r\n";
    log += "22.12. 00:29:40  Upload: PKZ204G.EXE 806277 Bytes\r\n";
    log += "22.12. 00:31:05  Download: TOOLS.ZIP 12345 Bytes\r\n";
  }
  return log;
}

// The break pressed while the scan reads the log takes effect at the ArchiveBox: the log is
// already archived, so the night is finished without another screen; exit status 0.
TEST(ConsoleInTheRun, BreakDuringTheScanTakesEffectAtTheArchiveBox) {
  const std::string log = largeLog();
  int lastScanRead = 0;  // the scan's last read: the last read before the log is renamed
  {
    BoardDir reference;
    reference.put("SYSTEM.LOG", log);
    TestHost host(reference.path());
    ASSERT_EQ(app::run(host, "U"), app::kExitOk);
    ASSERT_FALSE(reference.has("SYSTEM.LOG"));
    // A run without a break finds out when to press it. The second run has the same log and
    // command line and so makes the same calls up to that point. Calls count from 1, hence i + 1,
    // and the search ends at the rename because later reads no longer belong to the scan.
    for (int i = 0; i < host.totalCalls(); ++i) {
      CallKind kind = host.callLog()[static_cast<std::size_t>(i)].kind;
      if (kind == CallKind::rename) break;
      if (kind == CallKind::read) lastScanRead = i + 1;
    }
    ASSERT_GT(lastScanRead, 0);
  }
  BoardDir board;
  board.put("SYSTEM.LOG", log);
  TestHost host(board.path());
  host.breakAtCall = lastScanRead;
  EXPECT_EQ(app::run(host, "U"), app::kExitOk);
  // The break was pressed before the rename, and still the log is renamed and comes out complete.
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_EQ(board.get("221226.LOG"), log);
  // The length has to be given, since the text begins with NULs and would otherwise be empty. The
  // last two bytes, low byte first, are 0x0FA0, which is 4000.
  const std::string history("\0\0\0\0\0\0\0\0\xA0\x0F", 10);  // 4000 of each
  for (const char* counter : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
    EXPECT_EQ(board.get(counter), history) << counter;
  }
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  // No journal is left, so the night was carried through to its end and the next run has nothing
  // to recover.
  EXPECT_FALSE(board.has("VESTRA.JNL"));
  EXPECT_NE(host.screen.find("VESTRA Version 0.99"), std::string::npos);
  // The title came before the break and is on the screen; the box would have been the first text
  // after it and is not.
  EXPECT_EQ(host.screen.find("UMBENANNT"), std::string::npos);
}

}  // namespace
}  // namespace vestra::console
