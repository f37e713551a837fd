/*
 * Runs the built vestra as a process of its own in temporary board directories and checks what a
 * caller sees: exit status, standard output, standard error and the files left behind. All tests
 * but one start it through runVestraAt and are skipped without faketime, because names such as
 * 221226.LOG and the notice's time need a set clock. The remaining one goes through a shell to
 * redirect standard output. Tests that promise an unchanged board compare tree() before and after
 * the run. Each test lays out its own boards, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"

namespace vestra {
namespace {

using testkit::BoardDir;
using testkit::errorRecord;
using testkit::kExampleLog;

TEST(EndToEnd, MissingLogLeavesANoticeAndExitsZero) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  auto result = testkit::runVestraAt({"U", "W"}, board.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // The whole file is compared, so the notice must be its one line, ended by CR and LF. The month
  // comes first here, while the dated log's name, 221226, begins with the day.
  EXPECT_EQ(board.get("VESTRA.ERR"), "System.Log fehlte am 12-22-2026 um 23:59:30\r\n");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
}

TEST(EndToEnd, FailedRunExitsOne) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  board.makeDirectory("SYSTEM.LOG");  // a directory where the log should be
  // No words at all: the log is dealt with even when no list is asked for, so the directory in its
  // place is met as error 75.
  auto result = testkit::runVestraAt({}, board.path());
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(75));
}

// Every entry's bytes and modification time.
std::map<std::string, std::string> tree(const BoardDir& board) {
  std::map<std::string, std::string> entries = testkit::snapshot(board.path());
  for (auto& [name, content] : entries) {
    // Appended piece by piece: GCC 12 warns (-Werror=restrict) about "@" + a temporary.
    content.push_back('@');
    // The names are relative to the board and are joined to its path again. last_write_time throws
    // if an entry has gone, so the process must have ended by now.
    content.append(
        std::to_string(std::filesystem::last_write_time(std::filesystem::path(board.path()) / name)
                           .time_since_epoch()
                           .count()));
  }
  return entries;
}

TEST(EndToEnd, OptionsChangeNothingOnDisk) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  // The option stands first, last or alone. Each board has a log, so a night started by mistake
  // would have work to do and would show in the tree.
  const std::vector<std::vector<std::string>> calls = {
      {"--help"}, {"-h", "U"}, {"--version"}, {"--history"}, {"U", "D", "W", "G", "--dry-run"}};
  for (const auto& words : calls) {
    SCOPED_TRACE(words.front());
    BoardDir board;
    board.put("SYSTEM.LOG", kExampleLog);
    board.put("VESTRA.SU2", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
    auto before = tree(board);
    auto result = testkit::runVestraAt(words, board.path());
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(tree(board), before);
    EXPECT_FALSE(result.output.empty());
  }
}

// A word that looks like an option and is none stops everything before it starts, whatever
// else is on the line: the night the operator meant to spare is not run.
TEST(EndToEnd, AnUnknownOptionIsRefusedAndTouchesNothing) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  struct Case {
    std::vector<std::string> words;
    // The part that differs between the cases; the text before it and kList after it are the same
    // in each.
    const char* line;
  };
  const char* kList = "; vestra --help lists the options\n";
  // Upper case, a value after "=" or a mere beginning such as "--hist" is refused but brings the
  // nearest option as a suggestion. "-V" and "-v" bring none. "--help" does not save a line that
  // also has "-u", and "-ARCH" is refused where "-ARCH/" would be a directory word.
  const Case cases[] = {
      {{"--dryrun", "U", "D", "W", "G", "ARCH/"}, "'--dryrun' (did you mean '--dry-run'?)"},
      {{"U", "-n"}, "'-n'"},
      {{"-d"}, "'-d'"},
      {{"--DRY-RUN", "U"}, "'--DRY-RUN' (did you mean '--dry-run'?)"},
      {{"--dry-run=yes"}, "'--dry-run=yes' (did you mean '--dry-run'?)"},
      {{"--helpp"}, "'--helpp' (did you mean '--help'?)"},
      {{"-V"}, "'-V'"},
      {{"-v"}, "'-v'"},
      {{"--usage"}, "'--usage'"},
      {{"-?"}, "'-?'"},
      {{"--HELP"}, "'--HELP' (did you mean '--help'?)"},
      {{"-H"}, "'-H' (did you mean '-h'?)"},
      {{"--hist"}, "'--hist' (did you mean '--history'?)"},
      {{"--help", "-u"}, "'-u'"},
      {{"U", "-ARCH"}, "'-ARCH'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + " " + c.words.back());
    BoardDir board;
    board.put("SYSTEM.LOG", kExampleLog);
    // With a log, a list from the day before and an existing ARCH, a night would go through and
    // leave its marks: a longer list, moved counters, a renamed log.
    board.put("VESTRA.UPL", "yesterday\r\n");
    board.put("VESTRA.SU2", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
    board.makeDirectory("ARCH");
    auto before = tree(board);
    auto result = testkit::runVestraAt(c.words, board.path());
    // 2 tells a mistyped command from a night that failed, which gives 1.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, std::string("vestra: unknown option ") + c.line + kList);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(tree(board), before);
  }
}

// After "--" every word is a command word: "-u" is ignored there, "--help" shows nothing,
// and a directory word may start with "-" anywhere.
TEST(EndToEnd, AfterTheEndOfTheOptionsEveryWordIsACommandWord) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  struct Case {
    std::vector<std::string> words;
    // Where the log must be afterwards, which shows whether the night took the word as a
    // directory.
    const char* dated;
  };
  const Case cases[] = {
      {{"--", "-u", "U"}, "221226.LOG"},
      {{"U", "--", "--help"}, "221226.LOG"},
      {{"U", "-ARCH/"}, "-ARCH/221226.LOG"},
  };
  BoardDir reference;
  reference.put("SYSTEM.LOG", kExampleLog);
  // A plain "U" gives the list the others must match. It is an ASSERT because after a failed run
  // here the comparisons would mean nothing.
  ASSERT_EQ(testkit::runVestraAt({"U"}, reference.path()).exitStatus, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    BoardDir board;
    board.put("SYSTEM.LOG", kExampleLog);
    // Made for every case, though only the last names it: in the others the log must stay in the
    // board all the same.
    board.makeDirectory("-ARCH");
    auto result = testkit::runVestraAt(c.words, board.path());
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(board.get(c.dated), kExampleLog);
    EXPECT_EQ(board.get("VESTRA.UPL"), reference.get("VESTRA.UPL"));
    EXPECT_FALSE(board.has("SYSTEM.LOG"));
  }
}

// An option whose output never arrived has failed: a full disk, or standard output closed.
TEST(EndToEnd, AnOptionWhoseOutputCannotBeWrittenExitsOne) {
  // No clock is needed here, since no date appears in what is compared.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  struct Case {
    const char* option;
    const char* redirection;
    const char* reason;
  };
  // Writing to /dev/full fails as on a full disk; ">&-" starts the program with standard output
  // closed. Both must end in the same message with their own reason.
  const Case cases[] = {
      {"--help", ">/dev/full", "no space left on device"},
      {"--version", ">/dev/full", "no space left on device"},
      {"--history", ">/dev/full", "no space left on device"},
      {"U --dry-run", ">/dev/full", "no space left on device"},
      {"--help", ">&-", "bad file descriptor"},
      {"--version", ">&-", "bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.redirection);
    BoardDir board;
    board.put("SYSTEM.LOG", kExampleLog);
    auto before = tree(board);
    // Without the clock's preload, which would take a closed standard output's place.
    std::vector<std::string> argv{
        "/bin/sh", "-c", "exec \"$@\" " + std::string(c.option) + " " + c.redirection, "sh"};
    // The "sh" before these parts becomes $0, so the command's own parts are "$@". The option
    // stands unquoted in the script, so "U --dry-run" splits into two words. exec puts vestra in
    // the shell's place, and the status is its own.
    for (const std::string& part : testkit::vestraCommand()) argv.push_back(part);
    auto result = testkit::runProcess(argv, board.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, std::string("vestra: write error: ") + c.reason + "\n");
    EXPECT_EQ(tree(board), before);
  }
}

TEST(EndToEnd, EachFailureHasItsLineOnStandardError) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  struct Case {
    const char* what;
    // Runs after the log and ARCH are there, so a case can add to the usual board or take the log
    // away.
    std::function<void(const BoardDir&)> setUp;
    std::vector<std::string> words;
    const char* line;
  };
  // The same missing directory gives two messages: without Z it fails as the target of the rename,
  // with Z as a directory of its own.
  const Case cases[] = {
      {"an existing target",
       [](const BoardDir& b) { b.put("ARCH/221226.LOG", "old"); },
       {"U", "ARCH/"},
       "vestra: error 75 (path/file access error): check rename SYSTEM.LOG -> ARCH/221226.LOG: "
       "file exists\n"},
      {"a missing archive directory",
       [](const BoardDir&) {},
       {"U", "NONE/"},
       "vestra: error 76 (path not found): check rename SYSTEM.LOG -> NONE/221226.LOG: no such "
       "directory\n"},
      {"a missing PKZIP",
       [](const BoardDir&) {},
       {"Z"},
       "vestra: 221226.LOG not zipped: PKZIP not found on PATH (notice in VESTRA.ERR)\n"},
      {"a missing log",
       [](const BoardDir& b) { std::filesystem::remove(b.file("SYSTEM.LOG")); },
       {"U"},
       "vestra: no log to process: SYSTEM.LOG in BOARD was missing, empty or blank (notice "
       "in VESTRA.ERR)\n"},
      {"a missing archive directory with Z",
       [](const BoardDir&) {},
       {"Z", "NONE/"},
       "vestra: error 76 (path not found): check directory BOARD/NONE: no such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    // PATH holds this empty directory alone, so PKZIP cannot be found even on a machine that has
    // one.
    BoardDir emptyBin;
    board.put("SYSTEM.LOG", kExampleLog);
    board.makeDirectory("ARCH");
    c.setUp(board);
    auto result = testkit::runVestraAt(c.words, board.path(), {"PATH=" + emptyBin.path()});
    // The board's directory by its absolute path, wherever the line is read.
    std::string line = c.line;
    // BOARD stands for a path known only at run time. It occurs at most once in a line, so one
    // replacement of its 5 letters is enough.
    if (std::size_t at = line.find("BOARD"); at != std::string::npos) {
      line.replace(at, 5, board.path());
    }
    EXPECT_EQ(result.errors, line);
    EXPECT_EQ(result.output.find("vestra:"), std::string::npos) << "not on the screen";
  }
}

TEST(EndToEnd, WhatPkzipSaysOnStandardErrorIsTakenIntoTheDiagnostics) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  BoardDir bin;
  board.put("SYSTEM.LOG", kExampleLog);
  // An archiver that complains and fails with a status of its own, 12, which must come back in the
  // message.
  bin.put("PKZIP", "#!/bin/sh\necho 'zip warning: name not matched: x' >&2\nexit 12\n");
  std::filesystem::permissions(bin.file("PKZIP"), std::filesystem::perms::owner_all);
  auto result =
      testkit::runVestraAt({"Z"}, board.path(), {"PATH=" + bin.path() + ":/usr/bin:/bin"});
  // A log that could not be zipped is a notice and leaves the status at 0.
  EXPECT_EQ(result.exitStatus, 0);
  // The program's own line comes first, then the archiver's words, marked with its name so that
  // the two can be told apart.
  EXPECT_EQ(result.errors,
            "vestra: 221226.LOG not zipped: PKZIP exited with 12 (notice in VESTRA.ERR)\n"
            "vestra: PKZIP: zip warning: name not matched: x\n");
  EXPECT_EQ(result.output.find("zip warning"), std::string::npos) << "never on the screen";
}

}  // namespace
}  // namespace vestra
