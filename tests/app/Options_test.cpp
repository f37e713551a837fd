// The options that never run a night, and --dry-run, which runs one through a host that
// writes nothing: the board is byte for byte and time for time as before.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/CommandTail.h"
#include "app/Dispatch.h"
#include "core/BuildConfig.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/TestHost.h"

namespace vestra::app {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::putExampleBoard;
using testkit::TestHost;

// Every entry's bytes and modification time.
std::map<std::string, std::string> tree(const BoardDir& board) {
  // The keys are names relative to the board's directory, so each can be joined to its path again
  // to ask for the time. last_write_time throws when an entry has gone since the snapshot, so
  // nothing may still be at work on the board.
  std::map<std::string, std::string> entries = testkit::snapshot(board.path());
  for (auto& [name, content] : entries) {
    // The '@' keeps digits at the end of a file from running into the time: content "1" with a
    // time of 23 gives "1@23", not "123". A file rewritten with its old bytes still shows by its
    // time.
    content.push_back('@');
    content.append(std::to_string(
        fs::last_write_time(fs::path(board.path()) / name).time_since_epoch().count()));
  }
  return entries;
}

// Asks readCommand alone, with no host and no board. Help wins over dryRun and version even when
// it comes last, and history wins over dryRun. A near miss such as "-H" still reads as a night in
// `request`; it is the separate `refusal` that makes run() stop on it.
TEST(Requests, OptionsAreWholeWordsAnywhere) {
  struct Case {
    const char* tail;
    // Handed to readCommand: with true "/?" asks for help, with false it is an ordinary word.
    bool slashes;
    Request request;
  };
  const Case cases[] = {
      {"", false, Request::night},
      {"U D W", false, Request::night},
      {"--help", false, Request::help},
      {"U -h D", false, Request::help},
      {"U D --help=1", false, Request::night},
      {"-H", false, Request::night},
      {"/?", false, Request::night},
      {"/?", true, Request::help},
      {"--version G", false, Request::version},
      {"G --history", false, Request::history},
      {"U D W --dry-run ARCH/", false, Request::dryRun},
      {"--dry-run --help", false, Request::help},
      {"--dry-run --history", false, Request::history},
      {"--version --help", false, Request::help},
      {"-- --help", false, Request::night},
      {"U -- -h --dry-run", false, Request::night},
      {"--history -- --help", false, Request::history},
      {"/? --", true, Request::help},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readCommand(c.tail, c.slashes).request, c.request) << c.tail;
  }
}

// Before "--" a word that starts with "-" is an option or refused; a directory word and a
// lone "-" are neither.
TEST(Requests, UnknownOptionsAreNamedWithTheNearestOne) {
  struct Case {
    const char* tail;
    const char* refused;  // nullptr: nothing refused
  };
  // A swapped pair of letters, a missing hyphen or a beginning such as "--ver" gets a suggestion,
  // while "-n" gets none. With two unknown words the first is named, so "-n --dryrun" speaks of
  // '-n'. "-ARCH/" and "-X\" pass as directory words because of the slash or backslash at their
  // end, and "---" is not taken for the "--" that ends the options.
  const Case cases[] = {
      {"U D W G ARCH/", nullptr},
      {"U - D", nullptr},
      {"-ARCH/ -X\\", nullptr},
      {"-- -u --dryrun", nullptr},
      {"--help --dry-run --history --version -h", nullptr},
      {"/?", nullptr},
      {"U --dryrun", "'--dryrun' (did you mean '--dry-run'?)"},
      {"--verison", "'--verison' (did you mean '--version'?)"},
      {"--ver", "'--ver' (did you mean '--version'?)"},
      {"--histroy", "'--histroy' (did you mean '--history'?)"},
      {"-n --dryrun", "'-n'"},
      {"--", nullptr},
      {"---", "'---'"},
      {"--x -- -y", "'--x'"},
  };
  for (const Case& c : cases) {
    // The refusal is the complete line with its newline, ready for standard error. An optional
    // without a value, not an empty string, means that nothing was refused.
    std::optional<std::string> line = readCommand(c.tail, false).refusal;
    if (c.refused == nullptr) {
      EXPECT_EQ(line, std::nullopt) << c.tail;
    } else {
      EXPECT_EQ(line, std::string("vestra: unknown option ") + c.refused +
                          "; vestra --help lists the options\n")
          << c.tail;
    }
  }
}

// Refused before anything else: no file is opened, nothing is shown but the line.
TEST(Options, AnUnknownOptionDoesNothing) {
  BoardDir board;
  putExampleBoard(board);
  // Taken after the example board is laid out, so that the set-up itself does not count as a
  // change.
  auto before = tree(board);
  TestHost host(board.path());
  EXPECT_EQ(run(host, "U D W G ARCH/ --dryrun"), kExitUsage);
  EXPECT_EQ(tree(board), before);
  // The tree would not show a file that was merely opened and read; the count of host calls does,
  // since it would then be above 1.
  EXPECT_EQ(host.totalCalls(), 1) << "the line on standard error only";
  EXPECT_EQ(host.screen, "");
  EXPECT_EQ(host.diagnostics,
            "vestra: unknown option '--dryrun' (did you mean '--dry-run'?); vestra --help lists "
            "the options\n");
}

// What an option shows is all it does: when it cannot be written the option has failed.
TEST(Options, OutputThatCannotBeWrittenIsAWriteError) {
  // The dry run belongs here too: its night would end well, but a report that is lost still makes
  // the status kExitError.
  for (const char* tail : {"--help", "--version", "--history", "U --dry-run"}) {
    SCOPED_TRACE(tail);
    BoardDir board;
    putExampleBoard(board);
    auto before = tree(board);
    TestHost host(board.path());
    // The first write to the screen fails and so does each later one, so output sent in several
    // pieces cannot get through in part and pass for success. Standard error is not affected and
    // still carries the reason.
    host.failCallOn(testkit::CallKind::screen, "screen", 1, ENOSPC, testkit::Repeat::everyLater);
    EXPECT_EQ(run(host, tail), kExitError);
    EXPECT_EQ(host.diagnostics, "vestra: write error: no space left on device\n");
    EXPECT_EQ(tree(board), before);
  }
}

TEST(Options, NeverRunTheNightAndTouchNoFile) {
  // Command words next to the option, as in "U D -h" and "G --version", must not start the night
  // either.
  for (const char* tail : {"--help", "U D -h", "--version", "--history", "G --version"}) {
    SCOPED_TRACE(tail);
    BoardDir board;
    putExampleBoard(board);
    auto before = tree(board);
    TestHost host(board.path());
    EXPECT_EQ(run(host, tail), kExitOk);
    EXPECT_EQ(tree(board), before);
    EXPECT_FALSE(host.screen.empty());
    EXPECT_EQ(host.diagnostics, "");
  }
  // A board with nothing in it shows what the example board could hide: a night here would find no
  // log and leave a notice in VESTRA.ERR.
  BoardDir empty;
  TestHost host(empty.path());
  EXPECT_EQ(run(host, "--help"), kExitOk);
  EXPECT_TRUE(fs::is_empty(empty.path())) << "not even VESTRA.ERR";
  EXPECT_NE(host.screen.find("Usage: vestra [WORD ...]"), std::string::npos) << host.screen;
  EXPECT_NE(host.screen.find("Exit status"), std::string::npos);
#ifndef _WIN32
  // The help ends with a pointer to further reading, which depends on the platform: a manual page
  // here, the README on Windows.
  EXPECT_NE(host.screen.find("man vestra"), std::string::npos);
#else
  EXPECT_NE(host.screen.find("the Windows section of the README"), std::string::npos);
#endif
}

TEST(Options, VersionNamesThePackageAndTheScreens) {
  BoardDir board;
  TestHost host(board.path());
  run(host, "--version");
  // The whole output is compared, so an extra line fails as well. The first line follows
  // core::kVersion and needs no change here when that moves on; the second is spelled out and
  // stays the same whatever the program's own version is.
  EXPECT_EQ(host.screen,
            std::string("vestra ") + core::kVersion + "\nScreens and chart files: VESTRA 0.99\n");
}

// Zeros alone would look like a board without callers: where there is no counter file, it
// says so. A counter file that cannot be read is a failure.
TEST(Options, HistoryTellsOfNoCounterFilesAndFailsOnAnUnreadableOne) {
  BoardDir empty;
  TestHost host(empty.path());
  EXPECT_EQ(run(host, "--history"), kExitOk);
  // The table is still printed, with zeros, and the note comes right after its last row. The
  // status stays kExitOk because a board that has not yet run a night is no error.
  EXPECT_NE(host.screen.find("1 (latest)           0        0          0\n"
                             "No counter file is here (" +
                             empty.path() + "): no night has run in this\n"),
            std::string::npos)
      << host.screen;
  EXPECT_TRUE(fs::is_empty(empty.path()));

  // The example board has a VESTRA.SU2, and one counter file is enough to keep the note away.
  BoardDir board;
  putExampleBoard(board);
  TestHost one(board.path());
  EXPECT_EQ(run(one, "--history"), kExitOk);
  EXPECT_EQ(one.screen.find("No counter file"), std::string::npos) << one.screen;

  TestHost failing(board.path());
  // The first read of VESTRA.SU2 fails with EIO, which is reported as error 72. The screen must
  // stay empty: the files are read before the first row is shown, so half a table never appears.
  failing.failCallOn(testkit::CallKind::read, "VESTRA.SU2", 1, EIO);
  EXPECT_EQ(run(failing, "--history"), kExitError);
  EXPECT_EQ(failing.screen, "");
  EXPECT_EQ(failing.diagnostics, "vestra: error 72 (disk-media error): read: injected\n");
}

TEST(Options, HistoryIsATableOfTheThreeCounterFiles) {
  BoardDir board;
  // Each counter is two bytes, low byte first and signed: \x2C\1 is 44 + 1 * 256 = 300, and
  // \xFF\xFF is -1. The lengths are given because a string built from the literal alone would end
  // at its first zero byte.
  board.put("VESTRA.SU1", std::string("\7\0\0\0\0\0\0\0\x2C\1", 10));  // 7 ... 300
  board.put("VESTRA.SU2", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
  // A file shorter than five counters is read as far as it goes, and the nights it lacks count as
  // 0.
  board.put("VESTRA.SU3", std::string("\xFF\xFF", 2));  // -1, the rest 0
  TestHost host(board.path());
  EXPECT_EQ(run(host, "--history"), kExitOk);
  // Callers come from SU2, uploads from SU1 and downloads from SU3, in the order the heading names
  // them. The first counter in a file is the oldest night, so the 7 of SU1 stands in row 5 and its
  // 300, the fifth, in row 1.
  EXPECT_EQ(host.screen,
            "Five-day history (VESTRA.SU2, VESTRA.SU1, VESTRA.SU3), oldest night first:\n"
            "night          callers  uploads  downloads\n"
            "5 (oldest)           1        7         -1\n"
            "4                    2        0          0\n"
            "3                    3        0          0\n"
            "2                    4        0          0\n"
            "1 (latest)           5      300          0\n");
  // This text does not even begin like a journal, so it is turned down as not being one, unlike
  // the damaged journal of the dry run below. The screen mentions the file and standard error
  // gives the reason.
  board.put("VESTRA.JNL", "a night in flight");
  TestHost again(board.path());
  EXPECT_EQ(run(again, "--history"), kExitError) << "the next night would stop on it";
  EXPECT_NE(again.screen.find("VESTRA.JNL is there"), std::string::npos);
  EXPECT_NE(again.diagnostics.find("vestra: VESTRA.JNL cannot be acted on: it is not a journal of "
                                   "this version of vestra"),
            std::string::npos)
      << again.diagnostics;
}

// The dry run of `words` and the real night on a copy: the same status, and a report of what
// the real night then did.
struct DryAndReal {
  int dryStatus;
  int realStatus;
  // The dry run's screen; the real night's screen is not kept.
  std::string report;
  // Standard error of the dry run, apart from what the report says the night would write there.
  std::string diagnostics;
  std::string realDiagnostics;
};

// `setUp` runs twice, on two directories, and must lay out the same board each time. `words` must
// not hold "--", or the "--dry-run" put after it would be a command word and a real night would
// run. `realAfter`, when given, receives the real board's files by content, without times.
DryAndReal dryAndReal(const std::function<void(const BoardDir&)>& setUp, const std::string& words,
                      std::map<std::string, std::string>* realAfter = nullptr) {
  DryAndReal result;
  BoardDir board;
  setUp(board);
  auto before = tree(board);
  {
    // The host's block ends before the trees are compared, so whatever it might still do while
    // being destroyed is covered as well.
    TestHost host(board.path());
    result.dryStatus = run(host, words + " --dry-run");
    result.report = host.screen;
    result.diagnostics = host.diagnostics;
  }
  EXPECT_EQ(tree(board), before) << "the dry run changed the board";
  BoardDir real;
  setUp(real);
  TestHost host(real.path());
  result.realStatus = run(host, words);
  result.realDiagnostics = host.diagnostics;
  if (realAfter) *realAfter = testkit::snapshot(real.path());
  return result;
}

TEST(DryRun, ANormalNightIsReportedAndNothingChanges) {
  std::map<std::string, std::string> after;
  // The directory word ends in a backslash and the report must keep it as typed, which is why the
  // new name reads ARCH\221226.LOG.
  DryAndReal night = dryAndReal(putExampleBoard, "U D W G ARCH\\", &after);
  EXPECT_EQ(night.dryStatus, kExitOk);
  EXPECT_EQ(night.realStatus, kExitOk);
  const std::string& report = night.report;
  // The expected byte counts are measured on the real night's files, not written down: the size
  // afterwards less the size before, 21 for the two lists that exist and 0 for the one that is
  // created. at() throws if the night left no such file.
  auto appended = [&](const char* name, std::size_t before) {
    return std::to_string(after.at(name).size() - before);
  };
  EXPECT_NE(report.find("VESTRA.UPL: would get 6 lines, " + appended("VESTRA.UPL", 21) +
                        " bytes (it holds 21 bytes now)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("VESTRA.WHO: would get 3 lines, " + appended("VESTRA.WHO", 21) +
                        " bytes (it holds 21 bytes now)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("VESTRA.DWL: would get 6 lines, " + appended("VESTRA.DWL", 0) +
                        " bytes (it would be created)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("SYSTEM.LOG: would be renamed to ARCH\\221226.LOG"), std::string::npos)
      << report;
  // The counters move up one place: the oldest, 6, drops out, and the 2 callers of this night go
  // in at the end.
  EXPECT_NE(report.find("  VESTRA.SU2 (callers), now:          6      7      8      9     10\n"
                        "                       would be:      7      8      9     10      2\n"),
            std::string::npos)
      << report;
  // Every line fits a terminal of 80 columns.
  for (std::size_t at = 0, end; at < report.size(); at = end + 1) {
    end = report.find('\n', at);
    // A last line without a newline ends at the end of the report. Left at npos, `end + 1` would
    // wrap to 0 and the loop would start over for ever.
    if (end == std::string::npos) end = report.size();
    EXPECT_LE(end - at, 80u) << report.substr(at, end - at);
  }
  // The chart is replaced and not added to, so its full size is expected here and not a
  // difference.
  EXPECT_NE(report.find("LOGCAL.ANS: would be written anew (" +
                        std::to_string(after.at("LOGCAL.ANS").size()) + " bytes)"),
            std::string::npos);
  EXPECT_NE(report.find("The night would end with exit status 0."), std::string::npos);
  EXPECT_EQ(report.find("VESTRA.JNL"), std::string::npos) << "the journal is the night's own";
}

// A damaged journal stops the night before it changes anything, the dry run says so alike.
TEST(DryRun, ADamagedJournalStopsItAsItStopsTheNight) {
  std::map<std::string, std::string> after;
  // Used for the dry run, the real night and the untouched board below. The journal's first line
  // is that of a real one, so the run gets as far as checking the opening part and stops there.
  auto setUp = [](const BoardDir& board) {
    putExampleBoard(board);
    board.put("VESTRA.JNL", "VESTRA journal 2\r\nlog 1 2 0 3 00000000 00000000\r\n");
  };
  DryAndReal night = dryAndReal(setUp, "U W", &after);
  EXPECT_EQ(night.dryStatus, kExitError);
  EXPECT_EQ(night.realStatus, kExitError);
  const std::string found =
      "vestra: VESTRA.JNL cannot be acted on: its opening part does not verify; this run stops "
      "and changes nothing, and the journal stays";
  EXPECT_NE(night.report.find(found), std::string::npos) << night.report;
  EXPECT_NE(night.realDiagnostics.find(found), std::string::npos) << night.realDiagnostics;
  BoardDir untouched;
  setUp(untouched);
  // Contents alone are compared, since the two boards were laid out at different moments and their
  // times differ. A VESTRA.ERR written by the night would show as an additional entry.
  EXPECT_EQ(after, testkit::snapshot(untouched.path())) << "no record either";
}

TEST(DryRun, AFailingNightNamesTheErrorItWouldRecord) {
  DryAndReal night = dryAndReal(
      [](const BoardDir& board) {
        putExampleBoard(board);
        // A directory where a counter file belongs is found by the checks before the night and
        // gives error 75.
        board.makeDirectory("VESTRA.SU3");
        // An opening a stopped run never renamed: a note before the error.
        board.put("VESTRA.JN$", "VESTRA journal 2\r\n");
      },
      "U W");
  EXPECT_EQ(night.dryStatus, kExitError);
  EXPECT_EQ(night.realStatus, kExitError);
  EXPECT_NE(
      night.report.find("VESTRA.ERR: would get\n    RT - Fehler/Error Nr.  75  in Zeile  0 !"),
      std::string::npos)
      << night.report;
  EXPECT_NE(night.report.find("vestra: error 75 (path/file access error): check VESTRA.SU3: is a "
                              "directory"),
            std::string::npos)
      << night.report;
  // What it would say is what the real night says, line by line.
  std::string said;
  // Each line is indented by two blanks, as the report does it. When the last line has no newline,
  // substr stops at the end of the text by itself and `at` becomes npos, which ends the loop.
  for (std::size_t at = 0; at < night.realDiagnostics.size();) {
    std::size_t end = night.realDiagnostics.find('\n', at);
    said += "  " + night.realDiagnostics.substr(at, end - at) + "\n";
    at = end == std::string::npos ? end : end + 1;
  }
  // The first and the last newline are at different places only if there are at least two. Without
  // this the comparison below could pass on a single line and prove nothing about the order of
  // several.
  EXPECT_NE(night.realDiagnostics.find('\n'), night.realDiagnostics.rfind('\n'))
      << "more than one line: " << night.realDiagnostics;
  // One search covers the heading, all the lines in their order and the closing sentence right
  // behind them, so a line too many fails too.
  EXPECT_NE(night.report.find("It would say on standard error:\n" + said +
                              "The night would fail with exit status 1.\n"),
            std::string::npos)
      << night.report;
}

TEST(DryRun, WithZTheArchiverIsNamedAndNotStarted) {
  DryAndReal night = dryAndReal(putExampleBoard, "Z ARCH/");
  // Whether PKZIP is on PATH depends on the machine, so the two statuses are compared with each
  // other and either line about the archiver will do.
  EXPECT_EQ(night.dryStatus, night.realStatus);
  // With Z the log keeps its dated name in the board itself, although ARCH/ is given; without Z
  // the name would begin with the directory.
  EXPECT_NE(night.report.find("SYSTEM.LOG: would be renamed to 221226.LOG"), std::string::npos);
  bool named = night.report.find("would run: ") != std::string::npos ||
               night.report.find("PKZIP: would not be found on PATH") != std::string::npos;
  EXPECT_TRUE(named) << night.report;
}

TEST(DryRun, AMissingLogIsReportedAsTheNoticeItWouldBe) {
  // The board has an ARCH but no log. That is a notice and not an error, so the status is kExitOk.
  DryAndReal night = dryAndReal([](const BoardDir& board) { board.makeDirectory("ARCH"); }, "U");
  EXPECT_EQ(night.dryStatus, kExitOk);
  EXPECT_NE(night.report.find("System.Log fehlte am 12-22-2026 um 23:59:30"), std::string::npos)
      << night.report;
}

// A list that would get nothing says so in the plural.
TEST(DryRun, CountsAreWordsOfTheirNumber) {
  DryAndReal night = dryAndReal(
      [](const BoardDir& board) {
        // One call and one upload but no download: the list asked for by D has nothing to add, yet
        // it would still be created.
        board.put("SYSTEM.LOG",
                  "22.12. 00:29:31  *** Anruf auf Node 1\r\n"
                  "22.12. 00:31:11  Upload: GAMES12.ZIP 1234 Bytes\r\n");
      },
      "U D");
  EXPECT_EQ(night.dryStatus, kExitOk);
  EXPECT_NE(night.report.find("VESTRA.DWL: would get 0 lines, 0 bytes (it would be created)"),
            std::string::npos)
      << night.report;
}

// A temporary a stopped run left is the night's own business: the report does not name it.
TEST(DryRun, AStaleChartTemporaryIsNotNamed) {
  DryAndReal night = dryAndReal(
      [](const BoardDir& board) {
        putExampleBoard(board);
        board.put("LOGCAL.AN$", "half a chart");
      },
      "U G ARCH/");
  EXPECT_EQ(night.dryStatus, kExitOk);
  // No other name in this report has a "$", so looking for the sign alone catches a temporary
  // under any name.
  EXPECT_EQ(night.report.find("$"), std::string::npos) << night.report;
  EXPECT_NE(night.report.find("LOGCAL.ANS: would be written anew"), std::string::npos);
}

// The callers' chart ends the report only where the screens are drawn.
TEST(DryRun, TheChartIsShownOnATerminalThatDrawsTheScreens) {
  struct Case {
    std::optional<host::ScreenSize> terminal;
    bool shown;
  };
  // No size means the screen is no terminal. 80 by 15 has too few rows, and the last row has room
  // enough but is marked as unable to draw; left out, as in the second row, that mark allows
  // drawing.
  const Case cases[] = {
      {std::nullopt, false},
      {host::ScreenSize{80, 25}, true},
      {host::ScreenSize{80, 15}, false},
      {host::ScreenSize{80, 25, false}, false},
  };
  for (const Case& c : cases) {
    BoardDir board;
    putExampleBoard(board);
    TestHost host(board.path());
    host.screenSize = c.terminal;
    EXPECT_EQ(run(host, "U G ARCH/ --dry-run"), kExitOk);
    bool shown =
        host.screen.find("The callers' chart as the board would show it:") != std::string::npos;
    EXPECT_EQ(shown, c.shown) << host.screen;
    // Without the chart there must be no escape character at all, so that a report sent to a file
    // stays plain text.
    EXPECT_EQ(host.screen.find('\x1b') != std::string::npos, c.shown) << host.screen;
  }
}

// What the real night would meet when it writes a file the checks before the night do not
// cover, the dry run meets too: an error log that is a directory.
TEST(DryRun, AFileThatCannotBeWrittenFailsTheDryRunAsTheNight) {
  // There is no SYSTEM.LOG either, so the night has a notice to write, and writing it is what
  // meets the directory.
  DryAndReal night =
      dryAndReal([](const BoardDir& board) { board.makeDirectory("VESTRA.ERR"); }, "U");
  EXPECT_EQ(night.realStatus, kExitError);
  EXPECT_EQ(night.dryStatus, night.realStatus);
  EXPECT_NE(night.report.find("The night would fail with exit status 1."), std::string::npos)
      << night.report;
  EXPECT_NE(night.report.find("VESTRA.ERR: is a directory"), std::string::npos) << night.report;
}

#ifndef _WIN32
// PKZIP on PATH would take the dated log: the dry run takes it as done, as the night would.
TEST(DryRun, APkzipOnPathIsTakenAsDoingItsWork) {
  BoardDir bin;
  bin.put("PKZIP", "#!/bin/sh\nexit 1\n");  // never started by a dry run
  fs::permissions(bin.file("PKZIP"), fs::perms::owner_all);
  // Copied into a string before setenv, which may make the pointer from getenv invalid. The
  // directory with this PKZIP goes in front, so it is found before another one.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path() + ":" + path).c_str(), 1);
  BoardDir board;
  putExampleBoard(board);
  TestHost host(board.path());
  int status = run(host, "Z ARCH/ --dry-run");
  ::setenv("PATH", path.c_str(), 1);
  // Checked only after PATH is back, so that later tests in this process see the old one. Had the
  // script been started, its exit status 1 would have shown as "not zipped".
  EXPECT_EQ(status, kExitOk);
  EXPECT_NE(host.screen.find("  would run: " + bin.file("PKZIP") + " -M "), std::string::npos)
      << host.screen;
  EXPECT_EQ(host.screen.find("not zipped"), std::string::npos) << host.screen;
  EXPECT_EQ(host.screen.find("VESTRA.ERR: would get"), std::string::npos) << host.screen;
  EXPECT_TRUE(board.has("SYSTEM.LOG"));
}
#endif

}  // namespace
}  // namespace vestra::app
