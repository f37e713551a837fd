/*
 * Tests the two steps that archive a night's log, the rename of SYSTEM.LOG and then PKZIP, and the
 * check made ahead of them. rotateSystemLog runs the two steps in their order, and errorNumberOf
 * turns a thrown RunError into its number, so that tables can list failures beside successes. The
 * cases work on real files in a fresh BoardDir, while TestHost counts the calls, takes the place
 * of PKZIP and makes chosen calls fail. Later tests start a real PKZIP script from the PATH to see
 * which arguments arrive.
 */
#include "archive/LogRotation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "archive/ArchiveNames.h"
#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/PosixFileSystemFixtures.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::archive {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::CallKind;
using testkit::OtherFileSystemDir;
using testkit::PathOverride;
using testkit::TestHost;

const core::DateStamp kStamp{"221226"};
const char kLog[] = "22.12. 00:29:31  *** Anruf auf Node 1\r\n";

core::RunOptions optionsFor(std::string archiveDir, bool zipLog) {
  core::RunOptions options;
  options.archiveDir = std::move(archiveDir);
  options.zipLog = zipLog;
  return options;
}

// The rename and, with Z, PKZIP, as a night makes them; yields whether the log was zipped.
bool rotateSystemLog(host::Host& host, const core::RunOptions& options,
                     const core::DateStamp& stamp) {
  ArchiveNames names = archiveNames(options, stamp);
  renameSystemLog(host, names);
  // Without Z the && keeps PKZIP from being started. A failed rename throws on the line before, so
  // PKZIP does not run after it either.
  return options.zipLog && zipDatedLog(host, names).zipped;
}

// Gives 0 when nothing is thrown. An exception of another type is not caught and fails the test,
// instead of passing for a number.
int errorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const core::RunError& e) {
    return e.number();
  }
  return 0;
}

TEST(CheckArchiveTarget, RefusesRenamesThatCannotSucceedAndTouchesNothing) {
  const std::string dir117(116, 'D');  // with its "\" and the ten characters: 127
  const std::string dir118(117, 'D');
  struct Case {
    const char* what;
    std::function<void(const BoardDir&)> setUp;
    core::RunOptions options;
    int expected;  // 0: passes
  };
  // The two long names show the order of the checks. Neither directory exists, yet 117 + 1 + 10 =
  // 128 characters give 64 for the length, while 127 pass that check and give 76 for the
  // directory. A dangling link counts as an existing target, although opening it would find
  // nothing. With Z the archive directory is not looked at, so MISSING passes.
  const Case cases[] = {
      {"target exists", [](const BoardDir& b) { b.put("ARCH/221226.LOG", "old"); },
       optionsFor("ARCH\\", false), 75},
      {"target exists in another case", [](const BoardDir& b) { b.put("ARCH/221226.log", "old"); },
       optionsFor("arch/", false), 75},
      {"dated log exists, Z", [](const BoardDir& b) { b.put("221226.log", "left by PKZIP"); },
       optionsFor("ARCH\\", true), 75},
      {"target is a dangling link",
       [](const BoardDir& b) { fs::create_symlink(b.file("GONE"), b.file("ARCH/221226.LOG")); },
       optionsFor("ARCH\\", false), 75},
      {"directory missing", [](const BoardDir&) {}, optionsFor("MISSING\\", false), 76},
      {"directory missing deeper", [](const BoardDir&) {}, optionsFor("ARCH\\OLD\\", false), 76},
      {"directory is a file", [](const BoardDir& b) { b.put("FILE", "x"); },
       optionsFor("FILE\\", false), 76},
      {"name of 128 characters", [](const BoardDir&) {}, optionsFor(dir118 + "\\", false), 64},
      {"name of 127 characters", [](const BoardDir&) {}, optionsFor(dir117 + "\\", false), 76},
      {"fine, into a directory", [](const BoardDir&) {}, optionsFor("arch\\", false), 0},
      {"fine, in place", [](const BoardDir&) {}, optionsFor("", false), 0},
      {"fine, Z with a missing archive directory", [](const BoardDir&) {},
       optionsFor("MISSING\\", true), 0},
      {"fine, Z and yesterday's log", [](const BoardDir& b) { b.put("211226.LOG", "x"); },
       optionsFor("", true), 0},
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", kLog);
    board.makeDirectory("ARCH");
    c.setUp(board);
    auto before = testkit::snapshot(board.path());
    TestHost host(board.path());
    EXPECT_EQ(errorNumberOf([&] { checkArchiveTarget(host, archiveNames(c.options, kStamp)); }),
              c.expected)
        << c.what;
    EXPECT_EQ(testkit::snapshot(board.path()), before) << c.what;
    // No open and no rename: the answer has to come from inspecting names alone, so that a refused
    // run has changed nothing.
    EXPECT_EQ(host.calls(CallKind::open), 0) << c.what;
    EXPECT_EQ(host.calls(CallKind::rename), 0) << c.what;
  }
}

TEST(CheckArchiveTarget, OtherFileSystemOnlyWithoutZ) {
  BoardDir board;
  OtherFileSystemDir shm;
  std::string other = shm.pathBeside(board.path());
  if (other.empty()) GTEST_SKIP() << "/dev/shm is not another file system here";
  board.put("SYSTEM.LOG", kLog);
  TestHost host(board.path());
  EXPECT_EQ(errorNumberOf([&] {
              checkArchiveTarget(host, archiveNames(optionsFor(other + "/", false), kStamp));
            }),
            74);
  EXPECT_EQ(board.get("SYSTEM.LOG"), kLog);
  EXPECT_TRUE(fs::is_empty(other));
  // The rename keeps its own check for a run that gets past the one before the scan.
  EXPECT_EQ(errorNumberOf([&] { rotateSystemLog(host, optionsFor(other + "/", false), kStamp); }),
            74);
  EXPECT_EQ(board.get("SYSTEM.LOG"), kLog);
  // A move made by copying would leave a file over there, and so would a copy broken off halfway.
  EXPECT_TRUE(fs::is_empty(other));

  // With Z only the zip archive lies over there; the rename stays beside the log.
  core::RunOptions zip = optionsFor(other + "/", true);
  // The same directory that gave 74 passes now, because the name the log is renamed to no longer
  // lies in it.
  EXPECT_EQ(errorNumberOf([&] { checkArchiveTarget(host, archiveNames(zip, kStamp)); }), 0);
  host.archiver = [](const host::ArchiverCall&) { return testkit::archiverExit(0); };
  EXPECT_FALSE(rotateSystemLog(host, zip, kStamp));  // exit 0, but the log stayed
  EXPECT_EQ(board.get("221226.LOG"), kLog);
}

TEST(CheckArchiveTarget, AFailedInspectionIsAnError) {
  BoardDir board;
  board.put("SYSTEM.LOG", kLog);
  TestHost host(board.path());
  // A failed look must not be taken for "not there", or the night would go on without knowing
  // whether the name is free. EIO gives 72 here, as it does for a failing rename.
  host.failCall(CallKind::inspect, 1, EIO);
  EXPECT_EQ(
      errorNumberOf([&] { checkArchiveTarget(host, archiveNames(optionsFor("", false), kStamp)); }),
      72);
}

TEST(RotateSystemLog, RenameInPlaceOrIntoASubdirectory) {
  struct Case {
    std::string archiveDir;
    std::string target;  // relative to the board directory
  };
  // Each part of the directory is matched without regard to letter case and with either slash:
  // "Old\\logs\\" ends in OLD/LOGS.
  const Case cases[] = {
      {"", "221226.LOG"},
      {"ARCH\\", "ARCH/221226.LOG"},
      {"arch/", "ARCH/221226.LOG"},
      {"Old\\logs\\", "OLD/LOGS/221226.LOG"},
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", kLog);
    board.makeDirectory("ARCH");
    board.makeDirectory("OLD/LOGS");
    TestHost host(board.path());
    EXPECT_FALSE(rotateSystemLog(host, optionsFor(c.archiveDir, false), kStamp));
    EXPECT_FALSE(board.has("SYSTEM.LOG")) << c.archiveDir;
    EXPECT_EQ(board.get(c.target), kLog) << c.archiveDir;
    EXPECT_EQ(host.calls(CallKind::spawn), 0);
  }
}

TEST(RotateSystemLog, RenameFailures) {
  struct Case {
    const char* what;
    std::function<void(const BoardDir&, TestHost&)> setUp;
    core::RunOptions options;
    int expected;
  };
  const std::string longDir(118, 'L');
  // rotateSystemLog does not call checkArchiveTarget, so the rename has to find these failures by
  // itself, for a board that changes after the check. The first five cases come from the board or
  // the name, the last three from an error the host is told to return: EXDEV gives 74, EROFS 70
  // and EIO 72.
  const Case cases[] = {
      {"log gone", [](const BoardDir& b, TestHost&) { fs::remove(b.file("SYSTEM.LOG")); },
       optionsFor("", false), 53},
      {"target exists", [](const BoardDir& b, TestHost&) { b.put("ARCH/221226.LOG", "old"); },
       optionsFor("ARCH\\", false), 75},
      {"dated log exists, Z", [](const BoardDir& b, TestHost&) { b.put("221226.LOG", "old"); },
       optionsFor("", true), 75},
      {"directory missing", [](const BoardDir&, TestHost&) {}, optionsFor("NONE\\", false), 76},
      {"name too long", [](const BoardDir&, TestHost&) {}, optionsFor(longDir + "\\", false), 64},
      {"other drive", [](const BoardDir&, TestHost& h) { h.failCall(CallKind::rename, 1, EXDEV); },
       optionsFor("ARCH\\", false), 74},
      {"write-protected",
       [](const BoardDir&, TestHost& h) { h.failCall(CallKind::rename, 1, EROFS); },
       optionsFor("", true), 70},
      {"media fault", [](const BoardDir&, TestHost& h) { h.failCall(CallKind::rename, 1, EIO); },
       optionsFor("", false), 72},
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", kLog);
    board.makeDirectory("ARCH");
    TestHost host(board.path());
    // Comes after the board is filled, since "log gone" removes the SYSTEM.LOG put there above.
    c.setUp(board, host);
    bool archiverRan = false;
    host.archiver = [&](const host::ArchiverCall&) {
      archiverRan = true;
      return testkit::archiverExit(0);
    };
    EXPECT_EQ(errorNumberOf([&] { rotateSystemLog(host, c.options, kStamp); }), c.expected)
        << c.what;
    EXPECT_FALSE(archiverRan) << c.what << ": no PKZIP after a failed rename";
    // 53 is the case whose log was removed beforehand. After the other failures SYSTEM.LOG must
    // still be there, unchanged, for the next run.
    if (c.expected != 53) {
      EXPECT_EQ(board.get("SYSTEM.LOG"), kLog) << c.what;
    }
  }
}

TEST(RotateSystemLog, ZippedOnlyWhenPkzipRanExitedZeroAndTookTheFile) {
  struct Case {
    const char* what;
    std::optional<int> status;  // nothing: PKZIP is not installed
    bool takesFile;
    bool zipped;
  };
  // "exits 1" takes the file and "exits 0 but leaves the file" does not, and neither counts as
  // zipped: both conditions must hold. 128 + 9 is the status a shell gives for a process ended by
  // signal 9.
  const Case cases[] = {
      {"absent", std::nullopt, false, false},
      {"exits 1", 1, true, false},
      {"killed", 128 + 9, false, false},
      {"exits 0 but leaves the file", 0, false, false},
      {"succeeds", 0, true, true},
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", kLog);
    board.makeDirectory("Arch");
    TestHost host(board.path());
    std::vector<host::ArchiverCall> calls;
    host.archiver = [&](const host::ArchiverCall& call) {
      calls.push_back(call);
      EXPECT_EQ(board.get("221226.LOG"), kLog) << "renamed before PKZIP starts";
      if (c.takesFile) fs::remove(board.file("221226.LOG"));
      return testkit::archiverExit(c.status);
    };
    EXPECT_EQ(rotateSystemLog(host, optionsFor("ARCH\\", true), kStamp), c.zipped) << c.what;
    // One start and no second try, whatever PKZIP returned. An ASSERT, because the lines below
    // read calls[0].
    ASSERT_EQ(calls.size(), 1u) << c.what;
    EXPECT_EQ(calls[0].program, "PKZIP");
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"-M", board.path() + "/Arch/SYSLOGS", "221226.LOG"}));
    EXPECT_EQ(calls[0].commandText, "PKZIP -M ARCH\\SYSLOGS 221226.LOG>NUL");
    EXPECT_FALSE(board.has("SYSTEM.LOG"));
    // The dated log goes when PKZIP takes it and not otherwise; the rotation itself deletes
    // nothing, not even after a success.
    EXPECT_EQ(board.has("221226.LOG"), !c.takesFile) << c.what;
  }
}

TEST(RotateSystemLog, PkzipMissingFromThePathIsNotAnError) {
  BoardDir board;
  BoardDir emptyBin;
  board.put("SYSTEM.LOG", kLog);
  TestHost host(board.path());  // the real archiver start
  // With an empty directory as the PATH the start fails for want of the program, even on a machine
  // that has a PKZIP.
  PathOverride path(emptyBin.path());
  EXPECT_FALSE(rotateSystemLog(host, optionsFor("", true), kStamp));
  // The start was tried once; "not found" came back as a plain false and not as an exception.
  EXPECT_EQ(host.calls(CallKind::spawn), 1);
  EXPECT_EQ(board.get("221226.LOG"), kLog);
}

TEST(RotateSystemLog, AFailedStartOfPkzipIsAnError) {
  BoardDir board;
  board.put("SYSTEM.LOG", kLog);
  TestHost host(board.path());
  // Unlike a missing program, a start that fails for lack of memory is an error, number 7. The
  // rename before it is not undone, so the log stays under its dated name.
  host.failCall(CallKind::spawn, 1, ENOMEM);
  EXPECT_EQ(errorNumberOf([&] { rotateSystemLog(host, optionsFor("", true), kStamp); }), 7);
  EXPECT_EQ(board.get("221226.LOG"), kLog);
}

// A PKZIP that records its arguments, each ended by a NUL, and takes nothing.
std::string putRecordingPkzip(const BoardDir& bin) {
  std::string record = bin.file("record");
  // printf repeats its format for each argument, so a word with blanks or quotes stays one entry.
  // ">>" appends, so a second start would show as further entries instead of hiding behind the
  // first.
  bin.put("PKZIP", "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + record + "'\nexit 0\n");
  // The script must be executable to be started from the PATH.
  fs::permissions(bin.file("PKZIP"), fs::perms::owner_all);
  return record;
}

TEST(RotateSystemLog, DirectoryWordRunsNothingButPkzip) {
  // Any of these words creates CANARY as soon as a shell reads it, through a redirection or a
  // command substitution, some of them from between quotes. The last character of each is the
  // slash or backslash that ends a directory.
  const std::string words[] = {
      ";>CANARY;\\",         "$(>CANARY)\\",         "`>CANARY`\\",    "x\"$(>CANARY)\"/",
      "\"x\";>CANARY;'y'\\", "'a'$(>CANARY)\"b\"\\", "a b&>CANARY&\\", "$(touch CANARY)/",
  };
  for (const std::string& word : words) {
    BoardDir board;
    BoardDir bin;
    std::string record = putRecordingPkzip(bin);
    board.put("SYSTEM.LOG", kLog);
    TestHost host(board.path());
    {
      // The system directories stay on the PATH so that touch can be found; without them "$(touch
      // CANARY)/" could leave no file for the wrong reason.
      PathOverride path(bin.path() + ":/usr/bin:/bin");
      rotateSystemLog(host, optionsFor(word, true), kStamp);
    }
    // The closing slash or backslash is cut off and put back as "/"; the rest of the word must
    // arrive as it was given.
    std::string archive = word.substr(0, word.size() - 1) + "/SYSLOGS";
    // The NULs are added as strings of length 1, since one inside a literal would end the text
    // there.
    EXPECT_EQ(testkit::readFile(record), "-M" + std::string(1, '\0') + board.path() + "/" +
                                             archive + std::string(1, '\0') + "221226.LOG" +
                                             std::string(1, '\0'))
        << word;
    EXPECT_FALSE(board.has("CANARY")) << word;
    EXPECT_FALSE(bin.has("CANARY")) << word;

    // The same words handed to a shell do run the injected command: the fixture can fail.
    BoardDir shell;
    shell.put("221226.LOG", kLog);
    testkit::runProcess(
        {"/bin/sh", "-c", archiveNames(optionsFor(word, true), kStamp).archiveCommand},
        shell.path(), {"PATH=" + bin.path() + ":/usr/bin:/bin"});
    EXPECT_TRUE(shell.has("CANARY")) << word;
  }
}

TEST(NotZippedNotice, StampDateAndTimeOfNow) {
  BoardDir board;
  TestHost host(board.path());
  // The clock is set to another day than the stamp to tell the two apart: the file name keeps
  // 221226, while date and time are the host's. The month comes first and single digits are
  // padded, so 1 and 3 become 01-03.
  host.clock = {2027, 1, 3, 0, 0, 7};
  EXPECT_EQ(notZippedNotice(archiveNames(optionsFor("", true), kStamp), host),
            "221226.LOG nicht gezippt am 01-03-2027 um 00:00:07");
}

}  // namespace
}  // namespace vestra::archive
