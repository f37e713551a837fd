/*
 * Compares screen output with exact expected bytes at three levels: the glyph table, AnsiRenderer
 * driven by a TextScreen, and whole screens that Console draws into the string kept by TestHost.
 * The ansi() helper joins a fresh renderer and screen, runs the drawing steps and returns what
 * present() yields for the final cursor. In the Console tests host.screenSize decides the form:
 * set, the screens come as escape sequences; unset, as plain lines.
 */
#include "console/Renderers.h"

#include <gtest/gtest.h>

#include "console/CodePage437.h"
#include "console/Console.h"
#include "core/BuildConfig.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::console {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

TEST(CodePage437, GlyphsOfTheScreens) {
  struct Case {
    std::uint8_t code;
    const char* utf8;
  };
  for (Case c :
       {Case{0xD5, "\u2552"}, Case{0xCD, "\u2550"}, Case{0xB8, "\u2555"}, Case{0xB3, "\u2502"},
        Case{0xD4, "\u2558"}, Case{0xBE, "\u255B"}, Case{0xDB, "\u2588"}, Case{0xD6, "\u2553"},
        Case{0xC4, "\u2500"}, Case{0xB7, "\u2556"}, Case{0xBA, "\u2551"}, Case{0xD3, "\u2559"},
        Case{0xBD, "\u255C"}, Case{'A', "A"},       Case{0x81, "\u00FC"}, Case{0xE1, "\u00DF"},
        Case{0x01, "\u263A"}, Case{0x7F, "\u2302"}, Case{0x00, " "},      Case{0xFF, "\u00A0"}}) {
    std::string out;
    appendUtf8(out, c.code);
    // The cast makes a failure show a number, since a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(out, c.utf8) << "code " << int(c.code);
  }
}

// A terminal would act on a control character instead of drawing it, so even 0x00 to 0x1F need a
// glyph of their own. The test also bars 0x7F to 0x9F, but 0xA0 is allowed because code 0xFF maps
// to it.
TEST(CodePage437, NoCodeGivesAControlCharacter) {
  for (int code = 0; code < 256; ++code) {
    char32_t glyph = glyphOf(static_cast<std::uint8_t>(code));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "code " << code;
  }
}

// Draws `ops` on a screen of `size` through an ANSI renderer; yields the bytes presented.
template <typename Ops>
std::string ansi(Ops ops, bool utf8 = true, host::ScreenSize size = {}) {
  // The screen is given a pointer to the renderer, so the renderer is declared first and outlives
  // it. Both take the same size.
  AnsiRenderer renderer(size, utf8);
  TextScreen screen(size, &renderer);
  ops(screen);
  return renderer.present(screen.cursorRow(), screen.cursorColumn());
}

TEST(AnsiRenderer, PositionsColoursAndGlyphs) {
  std::string bytes = ansi([](TextScreen& s) {
    s.moveTo(2, 3);
    s.setColours(15, 1);
    s.writeText("A\xDB");
    s.setColours(8, 0);
    s.writeText("\xDB");
    s.endLine();
  });
  // The second block follows the first directly, so only its colours are sent. The closing move
  // comes from endLine(), which left the cursor at row 3, column 1.
  EXPECT_EQ(bytes,
            "\x1b[2;3H\x1b[0;97;44mA\u2588"
            "\x1b[0;90;40m\u2588"
            "\x1b[3;1H");
}

TEST(AnsiRenderer, OnlyWhatChangesIsSent) {
  std::string bytes = ansi([](TextScreen& s) {
    s.moveTo(1, 1);
    s.setColours(7, 1);
    s.writeText("ab");
    s.setColours(7, 0);  // no cell takes these colours
    s.setColours(7, 1);
    s.writeText("c");
    // After "c" the cursor is in column 4, so column 10 needs a move; the colours still hold and
    // are not repeated.
    s.moveTo(1, 10);
    s.writeText("d");
  });
  EXPECT_EQ(bytes, "\x1b[1;1H\x1b[0;37;44mabc\x1b[1;10Hd");
}

TEST(AnsiRenderer, PcColoursMapToAnsiColours) {
  // PC order blue-green-red against ANSI red-green-blue; 8 to 15 bright; 16 up blink.
  const int expectedForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                      90, 94, 92, 96, 91, 95, 93, 97};
  // For example, colour 20 on background 4 gives foreground 20 % 16 = 4, ANSI 31, background 41
  // and, being 16 or more, blink: 0;31;41;5. The leading 0 clears a blink left by earlier cells.
  for (int colour = 0; colour < 32; ++colour) {
    int background = colour % 8;
    std::string bytes = ansi([&](TextScreen& s) {
      s.moveTo(1, 1);
      s.setColours(colour, background);
      s.writeText("x");
    });
    const int expectedBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    std::string sgr = "\x1b[0;" + std::to_string(expectedForeground[colour % 16]) + ";" +
                      std::to_string(expectedBackground[background]) + (colour >= 16 ? ";5" : "") +
                      "m";
    EXPECT_EQ(bytes, "\x1b[1;1H" + sgr + "x") << colour << " on " << background;
  }
}

TEST(AnsiRenderer, AsciiWithoutAUtf8Locale) {
  std::string bytes = ansi(
      [](TextScreen& s) {
        s.moveTo(5, 30);
        // 23 is 16 + 7: light grey, blinking.
        s.setColours(23, 0);
        // Frames, lines, blocks and shades; picture glyphs of control codes; a letter outside
        // ASCII.
        s.writeText("\xD5\xCD\xB3\xC4\xBA\xB7\xDB\xB2\xB0\x1b\x07\x81Z");
      },
      /*utf8=*/false);
  // One ASCII character per code keeps the columns aligned. The 0x1B in the text must come out as
  // "?", never as a raw escape byte.
  EXPECT_EQ(bytes, "\x1b[5;30H\x1b[0;37;40;5m+-|-|+###???Z");
}

TEST(AnsiRenderer, TheCellAfterTheLastColumnIsPositionedAgain) {
  std::string bytes = ansi([](TextScreen& s) {
    // "x" and "y" fill columns 79 and 80, so "z" wraps to row 2, column 1. With no colours set,
    // the screen starts at 7 on 0, sent as 37;40.
    s.moveTo(1, 79);
    s.writeText("xy");
    s.writeText("z");
  });
  // After column 80 terminals differ on where the cursor is: the next cell is placed.
  EXPECT_EQ(bytes, "\x1b[1;79H\x1b[0;37;40mxy\x1b[2;1Hz");
}

TEST(AnsiRenderer, ScrollingIsALineFeedOnTheBottomRow) {
  std::string bytes = ansi(
      [](TextScreen& s) {
        // The screen has three rows, so ending the line on row 3 has to scroll.
        s.moveTo(3, 1);
        s.setColours(7, 1);
        s.endLine();
      },
      true, {10, 3});
  // A line feed scrolls only from the bottom row, hence the move before it. The colours precede it
  // because many terminals fill the new row with the current background.
  EXPECT_EQ(bytes, "\x1b[0;37;44m\x1b[3;1H\n\x1b[3;1H");
}

TEST(AnsiRenderer, NothingIsClearedOrErased) {
  BoardDir board;
  TestHost host(board.path());
  // Giving the host a screen size selects the escape sequence output.
  host.screenSize = host::ScreenSize{80, 25};
  Console console(host);
  console.titleScreen();
  console.archiveBox("221226", LogArchived::zipped);
  console.progressLine();
  // Erase in display or line, and the full reset.
  for (const char* erase : {"\x1b[J", "\x1b[0J", "\x1b[1J", "\x1b[2J", "\x1b[K", "\x1b[2K",
                            "\x1b"
                            "c"}) {
    // Adding 1 skips the escape byte, so that the failure message stays printable.
    EXPECT_EQ(host.screen.find(erase), std::string::npos) << erase + 1;
  }
  const std::string start = "\x1b[1;1H\x1b[0;97;44m\u2552";
  EXPECT_EQ(host.screen.substr(0, start.size()), start);
  const std::string end = "Making the statistics....\x1b[18;1H";
  EXPECT_EQ(host.screen.substr(host.screen.size() - end.size()), end);
}

// The lines that are nothing but shadow blocks are left out.
TEST(LineRenderer, EachLineOfTheScreensIsAPlainUtf8Line) {
  BoardDir board;
  TestHost host(board.path());  // standard output is no terminal
  Console console(host);
  console.titleScreen();
  console.missingLogAlert();
  console.archiveBox("221226", LogArchived::zipped);
  console.progressLine();
  console.fatalMessage(75, "open VESTRA.ERR");

  std::string doubleRule, singleRule;
  for (int i = 0; i < 77; ++i) doubleRule += "\u2550";
  for (int i = 0; i < 42; ++i) singleRule += "\u2500";
  std::string versionRule;
  for (int i = 0; i < 21; ++i) versionRule += "\u2550";
  // Screen positions are dropped: the alert, drawn in mid-screen on a terminal, starts its line
  // without leading blanks. The title box keeps the block that ends each of its lines.
  const std::string expected =
      "\u2552" + doubleRule + "\u2555\u2588\n" +
      "\u2502  Das System.Log-Utility aus der KALMO-Mailbox ZAD-Quelte  Adr.:  " +
      core::kNodeAddress + "  \u2502\u2588\n" +   //
      "\u2558" + doubleRule + "\u255B\u2588\n" +  //
      "\u2552" + versionRule + "\u2555\n" +       //
      "\u2502 VESTRA Version 0.99 \u2502\n" +     //
      "\u2558" + versionRule + "\u255B\n" +       //
      "SYSTEM.LOG   FEHLT!\n" +                   //
      "SYSTEM.LOG MISSING!\n" +                   //
      "\u2553" + singleRule + "\u2556\n" +
      "\u2551SYSTEM.LOG WURDE UMBENANNT  IN 221226.LOG \u2551\n"
      "\u2551SYSTEM.LOG HAS BEEN RENAMED TO 221226.LOG \u2551\n"
      "\u2551"
      "221226.LOG WURDE GEZIPPT NACH SYSLOGS.ZIP \u2551\n"
      "\u2551"
      "221226.LOG HAS BEEN ZIPPED TO SYSLOGS.ZIP \u2551\n"
      "\u2559" +
      singleRule + "\u255C\n" +
      "Statistik wird erstellt.....      Making the statistics....\n"
      "Error 75 at open VESTRA.ERR\n";
  EXPECT_EQ(host.screen, expected);
  EXPECT_EQ(host.screen.find('\x1b'), std::string::npos);
}

TEST(LineRenderer, ADroppedScreenWriteIsNoFailure) {
  BoardDir board;
  TestHost host(board.path());
  // Every screen write fails, from the first one on.
  host.failCall(testkit::CallKind::screen, 1, EIO, testkit::Repeat::everyLater);
  Console console(host);
  console.titleScreen();
  console.archiveBox("221226", LogArchived::renamed);
  EXPECT_EQ(host.screen, "");
  // One write for each of the two screens: the second is still tried after the first has failed.
  EXPECT_EQ(host.calls(testkit::CallKind::screen), 2);
  // The cursor advances although nothing was shown. The box for a log that is only renamed takes
  // rows 11 to 14, two fewer than the zipped one, which leaves row 15.
  EXPECT_EQ(console.screen().cursorRow(), 15);
}

}  // namespace
}  // namespace vestra::console
