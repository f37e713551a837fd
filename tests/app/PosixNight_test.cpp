// The night's promise on real processes and real file systems: two runs at once, a full
// disk, files that a night must not write through, and a run started with its standard
// descriptors closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"

// Runs vestra as a child process on boards built by prepare and compares the files it leaves, as a
// Snapshot of names to contents, with a reference. The reference is either oneNight, a complete
// undisturbed run on the same log, or a snapshot of the board as it was before the run. Snapshots
// leave the error log out, so tests that care about VESTRA.ERR check it separately. Most runs use
// a frozen clock, without which dated names and records would not compare equal. Tests that need
// root, faketime, chattr or setpriv probe for them and skip when they are not there.
extern char** environ;

namespace vestra {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::errorRecord;
using testkit::snapshotWithoutErrorLog;
using Snapshot = std::map<std::string, std::string>;

// Writes four lines for each session. The minute wraps at 60 while the caller number and file
// names go on counting, so each session's lines stay distinct and a doubled or lost one shows up.
// Session 61, for instance, falls at minute 01 and has DATEI00061.ZIP with 427 bytes up and 183
// down.
std::string dayLog(int sessions) {
  std::string log;
  char line[160];
  for (int s = 0; s < sessions; ++s) {
    std::snprintf(line, sizeof line, "22.12. 00:%02d:01  *** Anruf auf Node 1\r\n", s % 60);
    log += line;
    std::snprintf(line, sizeof line, "22.12. 00:%02d:02  Anrufer: Nummer %d aus Quelte\r\n", s % 60,
                  s);
    log += line;
    std::snprintf(line, sizeof line, "22.12. 00:%02d:10  Upload: DATEI%05d.ZIP %d Bytes\r\n",
                  s % 60, s, s * 7);
    log += line;
    std::snprintf(line, sizeof line, "22.12. 00:%02d:20  Download: DATEI%05d.ZIP %d Bytes\r\n",
                  s % 60, s, s * 3);
    log += line;
  }
  return log;
}

// The example board with `log` for the day's.
void prepare(const BoardDir& board, const std::string& log) {
  // The log is put last so that it stands whatever the example board brings. That board also
  // supplies the VESTRA.ERR with "an old record" which later tests expect in front of a new
  // record.
  testkit::putExampleBoard(board);
  board.put("SYSTEM.LOG", log);
}

// The names whose content differs, for a failure message that fits on a screen.
std::string differences(const Snapshot& a, const Snapshot& b) {
  // The first pass finds names that are missing from b or differ there, the second those that only
  // b has, so no name is listed twice.
  std::string names;
  for (const auto& [name, content] : a) {
    if (!b.count(name) || b.at(name) != content) names += " " + name;
  }
  for (const auto& [name, content] : b) {
    if (!a.count(name)) names += " " + name;
  }
  return names.empty() ? " none" : names;
}

// The board after one complete night of `words` on `log`.
Snapshot oneNight(const std::string& log, const std::vector<std::string>& words) {
  BoardDir board;
  prepare(board, log);
  auto result = testkit::runVestraAt(words, board.path());
  // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that returns
  // a value. A failed reference run is reported here and its snapshot still goes back to the
  // caller.
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  return snapshotWithoutErrorLog(board.path());
}

// The archive directory has to stay the last word: the test of a missing archive directory
// replaces words.back() with its own.
const std::vector<std::string> kWords{"U", "D", "W", "G", "ARCH/"};

// ---- two runs at once ----

TEST(TwoRuns, StartedAtTheSameMomentNeverDoubleANight) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  const std::string log = dayLog(3000);
  const Snapshot night = oneNight(log, kWords);
  int refused = 0;
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    BoardDir board;
    prepare(board, log);
    // Both wait on one pipe and go the moment it is closed.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    // `read x` blocks until the pipe's last write end is closed, then exec replaces the shell. The
    // second "sh" becomes $0, so "$@" begins with env, which sets the clock entries and then runs
    // vestra with its words. Since each exec keeps the process, the exit status collected below is
    // that of the run and not of a shell around it.
    std::vector<std::string> args{"sh", "-c", "read x; exec \"$@\"", "sh", "env"};
    for (const std::string& e : testkit::frozenClock()) args.push_back(e);
    for (const std::string& part : testkit::vestraCommand()) args.push_back(part);
    args.insert(args.end(), kWords.begin(), kWords.end());
    // These pointers lead into the strings of args, so args must not grow or change from here
    // until both processes are spawned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pids[2];
    for (pid_t& pid : pids) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // File actions are carried out in the child in the order they are added, so the pipe's read
      // end is standard input before anything else happens.
      posix_spawn_file_actions_adddup2(&actions, gate[0], STDIN_FILENO);
      // Without this each child would hold a write end of its own, and its read would never see
      // the end of the pipe.
      posix_spawn_file_actions_addclose(&actions, gate[1]);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addchdir_np(&actions, board.path().c_str());
      ASSERT_EQ(posix_spawnp(&pid, "sh", &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // Both runs must have ended before the snapshot is taken, or it could catch the board halfway
    // through a night.
    int statuses[2];
    for (int i = 0; i < 2; ++i) {
      ::waitpid(pids[i], &statuses[i], 0);
      testkit::forgetFrozenClock(pids[i]);
    }
    Snapshot left = snapshotWithoutErrorLog(board.path());
    EXPECT_TRUE(left == night) << "one night, not two; differ:" << differences(left, night);
    std::string errors = board.get("VESTRA.ERR");
    // Two outcomes are allowed. Either the runs overlapped and exactly one was refused with error
    // 75, or they followed one another, both succeeded, and the later one noted the missing log.
    // Two failures end in the else branch and fail its first check.
    int failed = 0;
    for (int status : statuses) failed += WEXITSTATUS(status) == 1;
    if (failed == 1) {
      ++refused;
      EXPECT_EQ(errors, std::string("an old record\r\n") + errorRecord(75)) << "the lock's refusal";
    } else {
      EXPECT_EQ(failed, 0);  // the second came after the first had finished: no log to process
      EXPECT_NE(errors.find("System.Log fehlte"), std::string::npos) << errors;
    }
  }
  // How many trials overlap depends on the machine's timing, so the count is only recorded and no
  // minimum is asserted.
  RecordProperty("refused_by_the_lock", refused);
}

// ---- a full disk ----

bool canMountTmpfs() {
  // Static, so the probe runs once per process. The user check comes first and spares other users
  // the attempt. The mount is made in a private namespace and vanishes with it, leaving the host's
  // /mnt as it was.
  static const bool can =
      ::geteuid() == 0 && std::system(
                              "unshare -m --propagation private sh -c "
                              "'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") == 0;
  return can;
}

// Between single quotes the shell takes spaces and $ literally. The text itself must not contain a
// single quote, which would end the quoting early.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Each run on a nearly full disk may end in one of three ways: success with the whole night done,
// failure with SYSTEM.LOG still there and the board unchanged, or failure with the log gone and
// the upload list complete. Whichever it was, a second run with enough space must arrive at the
// same single night.
TEST(DiskFull, AtEveryFreeSizeTheRecordIsWrittenAndTheNightIsWholeOrNone) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  if (!canMountTmpfs()) GTEST_SKIP() << "no tmpfs in a mount namespace (needs root and unshare)";
  const std::string log = dayLog(600);  // lists of some 20 pages
  // One reference serves both passes, because the snapshot does not contain the error log that
  // they differ in.
  const Snapshot night = oneNight(log, kWords);
  // With VESTRA.ERR there and without it: a new one needs a page of its own.
  for (bool errorLogThere : {true, false}) {
    SCOPED_TRACE(errorLogThere ? "VESTRA.ERR there" : "VESTRA.ERR absent");
    BoardDir fixture;
    prepare(fixture, log);
    if (!errorLogThere) fs::remove(fixture.file("VESTRA.ERR"));
    std::string clock;
    for (const std::string& e : testkit::frozenClock()) clock += quoted(e) + " ";
    // The words go into the script unquoted, so none of them may hold a space or another character
    // special to the shell.
    std::string words;
    for (const std::string& w : kWords) words += w + " ";
    std::string vestra;
    for (const std::string& part : testkit::vestraCommand()) vestra += quoted(part) + " ";

    int failedBefore = 0;
    int failedAfter = 0;
    // Goes up one page of 4096 bytes at a time, from none to 110 (450560 bytes), so the space runs
    // out at a different write as the loop proceeds. The two counts checked after the loop show
    // that the range reaches both sides of the commit.
    for (int freePages = 0; freePages <= 110; ++freePages) {
      SCOPED_TRACE(std::to_string(freePages) + " pages free");
      // The tmpfs is visible only inside the mount namespace and is gone when the script ends.
      // That is why the script copies the board out to `full` and `settled`, which lie outside it.
      BoardDir mountPoint;
      BoardDir full;     // the board as the full disk left it
      BoardDir settled;  // and after the next run, once space was made
      // The tmpfs holds the board and a filler that leaves `freePages` pages free.
      std::string script =
          "set -e; m=" + quoted(mountPoint.path()) + "; mount -t tmpfs -o size=4m tmpfs \"$m\"; " +
          "cp -a " + quoted(fixture.path()) + "/. \"$m\"/; cd \"$m\"; " +
          "used=$(df -B4096 --output=used . | tail -n 1); " + "mount -o remount,size=$(( (used + " +
          std::to_string(freePages) + ") * 4096 )) \"$m\"; " + "set +e; env " + clock + vestra +
          " " + words + " >/dev/null 2>" + quoted(full.file("stderr")) + "; echo $? >" +
          quoted(full.file("status")) + "; cp -a . " + quoted(full.file("board")) + "; " +
          "mount -o remount,size=4m \"$m\"; env " + clock + vestra + " " + words +
          " >/dev/null 2>&1; cp -a . " + quoted(settled.file("board"));
      // With 30 pages used and freePages at 5, the script shrinks the tmpfs to 35 * 4096 = 143360
      // bytes. `set -e` turns a failed preparation into a failed script, while `set +e` before the
      // first run lets vestra fail without stopping it. The exit status seen here is therefore the
      // script's, and vestra's own is read from the status file.
      auto result = testkit::runProcess(
          {"unshare", "-m", "--propagation", "private", "sh", "-c", script}, mountPoint.path());
      ASSERT_EQ(result.exitStatus, 0) << result.errors;
      int status = std::stoi(full.get("status"));
      std::string board = full.file("board");
      Snapshot left = snapshotWithoutErrorLog(board);
      Snapshot next = snapshotWithoutErrorLog(settled.file("board"));
      // Checked before the first run's outcome is looked at, since it must hold after a success as
      // well as after either kind of failure.
      EXPECT_TRUE(next == night) << "the next run settles it; differ:" << differences(next, night);
      if (status == 0) {
        EXPECT_TRUE(left == night) << "differ:" << differences(left, night);
        continue;
      }
      EXPECT_EQ(status, 1) << full.get("stderr");
      if (!errorLogThere && freePages == 0) {
        // Not a page for a new record from the start: the fatal message says it instead.
        EXPECT_NE(full.get("stderr").find("error 61 (disk full)"), std::string::npos);
        continue;
      }
      const std::string record = testkit::readFile(board + "/VESTRA.ERR");
      EXPECT_EQ(record, std::string(errorLogThere ? "an old record\r\n" : "") + errorRecord(61))
          << "the record fits once the lists are cut back (or the chart temporaries removed)\n"
          << full.get("stderr");
      EXPECT_NE(full.get("stderr").find("error 61 (disk full)"), std::string::npos);
      // The log's presence tells on which side of the commit the run failed. Before it, every file
      // must be back to its old content. After it, counters and charts may still be unfinished, so
      // only the upload list is compared here and the rest is left to the check of the next run.
      if (fs::exists(board + "/SYSTEM.LOG")) {
        ++failedBefore;
        BoardDir before;
        prepare(before, log);
        Snapshot old = snapshotWithoutErrorLog(before.path());
        EXPECT_TRUE(left == old) << "taken back: everything as before; differ:"
                                 << differences(left, old);
      } else {
        ++failedAfter;
        EXPECT_EQ(left.at("VESTRA.UPL"), night.at("VESTRA.UPL")) << "committed: the lists stay";
      }
    }
    RecordProperty(errorLogThere ? "failed_before_the_commit" : "failed_before_the_commit_new_err",
                   failedBefore);
    RecordProperty(errorLogThere ? "failed_after_the_commit" : "failed_after_the_commit_new_err",
                   failedAfter);
    // Without these two counts the checks in the branches above could pass by never being reached.
    EXPECT_GT(failedBefore, 0);
    EXPECT_GT(failedAfter, 0) << "a record after the commit point as well";
  }
}

// ---- what a night must not write through ----

bool chattrWorks(const BoardDir& board) {
  board.put("PROBE", "x");
  bool works =
      std::system(("chattr +i " + quoted(board.file("PROBE")) + " 2>/dev/null").c_str()) == 0;
  // A flag that cannot be taken back again would leave a file nobody can remove.
  if (works) works = std::system(("chattr -i " + quoted(board.file("PROBE"))).c_str()) == 0;
  // Removed before the board is filled, so that the probe does not turn up in a snapshot.
  fs::remove(board.file("PROBE"));
  return works;
}

TEST(Preflight, NothingIsAppendedWhenAFileOfTheNightCannotBeWrittenAsAFile) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  const std::string log = dayLog(20);
  // setUp runs on a prepared board and puts an obstacle in place of one file. `elsewhere` holds
  // the target of the links, which must come through unchanged, and `named` is a piece of text
  // looked for in the run's diagnostics.
  struct Case {
    const char* what;
    std::function<void(const BoardDir& board, const BoardDir& elsewhere)> setUp;
    std::vector<std::string> words;
    const char* named;  // in the diagnostic
  };
  const Case cases[] = {
      {"caller list links elsewhere",
       [](const BoardDir& b, const BoardDir& e) {
         // The old file has to go first, as create_symlink throws when the name is already taken.
         fs::remove(b.file("VESTRA.WHO"));
         fs::create_symlink(e.file("TARGET"), b.file("VESTRA.WHO"));
       },
       kWords, "VESTRA.WHO: is a symbolic link"},
      {"counter file links elsewhere",
       [](const BoardDir& b, const BoardDir& e) {
         // Nothing is removed here, so this case relies on the example board having no VESTRA.SU3.
         fs::create_symlink(e.file("TARGET"), b.file("VESTRA.SU3"));
       },
       kWords, "VESTRA.SU3: is a symbolic link"},
      {"download list is a directory",
       [](const BoardDir& b, const BoardDir&) { b.makeDirectory("VESTRA.DWL"); }, kWords,
       "VESTRA.DWL: is a directory"},
      {"download list in lower case is a directory, named as it is spelled",
       [](const BoardDir& b, const BoardDir&) { b.makeDirectory("vestra.dwl"); }, kWords,
       "check vestra.dwl: is a directory"},
      {"a chart is a directory",
       [](const BoardDir& b, const BoardDir&) {
         fs::remove(b.file("LOGCAL.ANS"));
         b.makeDirectory("LOGCAL.ANS");
       },
       kWords, "LOGCAL.ANS: is a directory"},
      {"a chart's temporary name is a directory",
       [](const BoardDir& b, const BoardDir&) { b.makeDirectory("LOGDWL.AS$"); }, kWords,
       "LOGDWL.AS$: is a directory"},
      {"upload list is a FIFO",
       [](const BoardDir& b, const BoardDir&) {
         fs::remove(b.file("VESTRA.UPL"));
         ::mkfifo(b.file("VESTRA.UPL").c_str(), 0666);
       },
       kWords, "VESTRA.UPL: is not a regular file"},
      {"the log is a FIFO",
       [](const BoardDir& b, const BoardDir&) {
         fs::remove(b.file("SYSTEM.LOG"));
         ::mkfifo(b.file("SYSTEM.LOG").c_str(), 0666);
       },
       kWords, "SYSTEM.LOG: is not a regular file"},
      {"the log is a link to /dev/zero",
       [](const BoardDir& b, const BoardDir&) {
         fs::remove(b.file("SYSTEM.LOG"));
         // A link in the log's place is reported by what it leads to: the expected text says "not
         // a regular file", whereas linked list and counter files are reported as symbolic links.
         // Reading this target would never come to an end.
         fs::create_symlink("/dev/zero", b.file("SYSTEM.LOG"));
       },
       {"U", "Z", "G"},
       "SYSTEM.LOG: is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    BoardDir elsewhere;
    elsewhere.put("TARGET", "another file\r\n");
    prepare(board, log);
    c.setUp(board, elsewhere);
    // Taken after setUp, so the obstacle itself counts as part of the state that must not change.
    Snapshot before = snapshotWithoutErrorLog(board.path());
    // Bounded: a run that waits on a FIFO or reads a device for ever fails here.
    std::vector<std::string> argv{"timeout", "20"};
    for (const std::string& part : testkit::vestraCommand()) argv.push_back(part);
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    // timeout passes on the exit status of a command that ends by itself and gives 124 when it has
    // to stop it, so a hanging run fails the check for status 1.
    auto result = testkit::runProcess(argv, board.path(), testkit::frozenClock());
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_EQ(board.get("VESTRA.ERR"), std::string("an old record\r\n") + errorRecord(75));
    Snapshot after = snapshotWithoutErrorLog(board.path());
    EXPECT_TRUE(after == before) << "differ:" << differences(after, before);
    EXPECT_EQ(elsewhere.get("TARGET"), "another file\r\n");
    EXPECT_NE(result.errors.find(c.named), std::string::npos) << result.errors;
  }
}

TEST(Preflight, AnImmutableCounterFileStopsTheNightBeforeItBegins) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  if (!chattrWorks(board)) GTEST_SKIP() << "chattr +i does not work here";
  prepare(board, dayLog(20));
  // Set only after prepare has written the board. The immutable flag stops root too, which plain
  // file modes would not.
  ASSERT_EQ(std::system(("chattr +i " + quoted(board.file("VESTRA.SU2"))).c_str()), 0);
  Snapshot before = snapshotWithoutErrorLog(board.path());
  auto result = testkit::runVestraAt(kWords, board.path());
  // The flag comes off before the results are checked, because the file could not be removed with
  // it on.
  EXPECT_EQ(std::system(("chattr -i " + quoted(board.file("VESTRA.SU2"))).c_str()), 0);
  EXPECT_EQ(result.exitStatus, 1) << result.errors;
  EXPECT_EQ(board.get("VESTRA.ERR"), std::string("an old record\r\n") + errorRecord(75));
  Snapshot after = snapshotWithoutErrorLog(board.path());
  EXPECT_TRUE(after == before) << "differ:" << differences(after, before);
  EXPECT_NE(result.errors.find("check VESTRA.SU2: operation not permitted"), std::string::npos)
      << result.errors;
}

// With Z as without it: a zip that could never be done is no reason to begin the night.
// A file the checks before the night do not cover, and that cannot be written: the dry run
// asks the host as the night's open would, and predicts the failure.
TEST(Preflight, TheDryRunMeetsAnImmutableErrorLogAsTheNightDoes) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  if (!chattrWorks(board)) GTEST_SKIP() << "chattr +i does not work here";
  // This board has no SYSTEM.LOG, so the run has a missing log to note in VESTRA.ERR, and that
  // file is the one it cannot write.
  board.put("VESTRA.ERR", "an old record\r\n");
  ASSERT_EQ(std::system(("chattr +i " + quoted(board.file("VESTRA.ERR"))).c_str()), 0);
  // The dry run goes first and sees the board before the real run has had a chance to touch it.
  auto dry = testkit::runVestraAt({"U", "--dry-run"}, board.path());
  auto real = testkit::runVestraAt({"U"}, board.path());
  EXPECT_EQ(std::system(("chattr -i " + quoted(board.file("VESTRA.ERR"))).c_str()), 0);
  EXPECT_EQ(real.exitStatus, 1) << real.errors;
  EXPECT_EQ(dry.exitStatus, real.exitStatus) << dry.output;
  EXPECT_NE(dry.output.find("The night would fail with exit status 1.\n"), std::string::npos)
      << dry.output;
  EXPECT_NE(dry.output.find("check VESTRA.ERR: operation not permitted"), std::string::npos)
      << dry.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), "an old record\r\n");
}

TEST(Preflight, AnArchiveDirectoryTheUserMayNotWriteStopsTheNightBeforeItBegins) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  for (bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "with Z" : "without Z");
    BoardDir board;
    prepare(board, dayLog(20));
    // The board is the other user's to write; ARCH/ stays root's. No frozen clock: the
    // clock library's shared memory is root's.
    for (const auto& entry : fs::recursive_directory_iterator(board.path())) {
      // ARCH is left out here and gets mode 0755 below, so the other user can enter and list it
      // but not create a file in it.
      if (entry.path().filename() != "ARCH") ::chmod(entry.path().c_str(), 0666);
    }
    ::chmod(board.path().c_str(), 0777);
    ::chmod(board.file("ARCH").c_str(), 0755);
    Snapshot before = snapshotWithoutErrorLog(board.path());
    // The supplementary groups are cleared as well, or one of root's groups might still grant
    // access.
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string& part : testkit::vestraCommand()) argv.push_back(part);
    argv.insert(argv.end(), kWords.begin(), kWords.end());
    if (zip) argv.push_back("Z");
    auto result = testkit::runProcess(argv, board.path());
    // Status 127 is the usual sign that a command was not found, and an error naming setpriv comes
    // from the tool and not from vestra. Neither says anything about the night, so the test is
    // skipped.
    if (result.exitStatus == 127 || result.errors.find("setpriv") != std::string::npos) {
      GTEST_SKIP() << "setpriv cannot change the user here: " << result.errors;
    }
    EXPECT_EQ(result.exitStatus, 1) << result.output << result.errors;
    std::string errors = board.get("VESTRA.ERR");
    // With the clock running freely the record cannot be compared whole with errorRecord(75), so
    // only its start and its line end are matched.
    EXPECT_TRUE(errors.starts_with("an old record\r\nRT - Fehler/Error Nr.  75  in Zeile  0 !  ") &&
                errors.ends_with("\r\n"))
        << errors;
    Snapshot after = snapshotWithoutErrorLog(board.path());
    EXPECT_TRUE(after == before) << "differ:" << differences(after, before);
    // The directory as a path that holds wherever the line is read.
    EXPECT_EQ(result.errors, "vestra: error 75 (path/file access error): check directory " +
                                 board.file("ARCH") + ": permission denied\n");
  }
}

TEST(Preflight, WithZAMissingArchiveDirectoryStopsTheNightBeforeItBegins) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  for (const char* what : {"missing", "a file"}) {
    SCOPED_TRACE(what);
    BoardDir board;
    prepare(board, dayLog(20));
    // The word is "NONE/", so a regular file called NONE stands where the directory should be.
    // Both variants must give error 76, not the 75 of a directory that exists but may not be
    // written.
    if (std::string(what) == "a file") board.put("NONE", "not a directory");
    Snapshot before = snapshotWithoutErrorLog(board.path());
    std::vector<std::string> words = kWords;
    words.back() = "NONE/";
    words.push_back("Z");
    auto result = testkit::runVestraAt(words, board.path());
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_EQ(board.get("VESTRA.ERR"), "an old record\r\n" + testkit::errorRecord(76));
    Snapshot after = snapshotWithoutErrorLog(board.path());
    EXPECT_TRUE(after == before) << "differ:" << differences(after, before);
    // The text after the last colon is left open, since the system's reason differs between a
    // missing name and one that is a file.
    EXPECT_TRUE(result.errors.starts_with("vestra: error 76 (path not found): check directory " +
                                          board.file("NONE") + ": "))
        << result.errors;
  }
}

// ---- files past 4 GiB ----

// A list past 4 GiB (sparse: a tail after a hole) that a night appends to and then takes
// back: the file size limit lets the appends reach just past the old end and fails the rest
// with EFBIG. The list is cut back to its exact old size, which 32 bits of offset would not
// hold.
TEST(LargeFiles, AListPast4GiBKeepsItsExactSizeThroughANightTakenBack) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  const std::string log = dayLog(40);
  BoardDir board;
  prepare(board, log);
  // This is 4294967296, the first offset that 32 bits cannot hold. With the 13 bytes of tail the
  // list is 4294967309 bytes long, a size that would shrink to 13 if cut to 32 bits. The shift is
  // done in uintmax_t because 32 places are too many for an int.
  const std::uintmax_t hole = std::uintmax_t{1} << 32;
  const std::string tail = "old uploads\r\n";
  {
    // O_TRUNC drops the example list, so that everything before the tail is a hole and takes next
    // to no disk space.
    int fd = ::open(board.file("VESTRA.UPL").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(hole)),
              static_cast<ssize_t>(tail.size()))
        << "no sparse file of 4 GiB here";
    ::close(fd);
  }
  const std::uintmax_t size = fs::file_size(board.file("VESTRA.UPL"));
  ASSERT_EQ(size, hole + tail.size());
  BoardDir before;
  prepare(before, log);
  Snapshot old = snapshotWithoutErrorLog(before.path());
  // The list is left out of the comparison and checked by size and tail instead, as a snapshot
  // would have to read more than 4 GiB.
  old.erase("VESTRA.UPL");

  // bash counts the limit in blocks of 1024 bytes.
  const std::uintmax_t limit = (size + 200) / 1024 + 1;
  // The limit comes to 4194305 blocks, which leaves 1011 bytes for appends beyond the old end.
  // Both the limit and the ignored XFSZ signal survive exec. Were the signal not ignored, it would
  // kill the run at the limit instead of letting the write fail with EFBIG.
  std::vector<std::string> argv{
      "bash", "-c", "ulimit -f " + std::to_string(limit) + "; trap '' XFSZ; exec \"$@\"", "bash"};
  for (const std::string& part : testkit::vestraCommand()) argv.push_back(part);
  argv.insert(argv.end(), kWords.begin(), kWords.end());
  auto result = testkit::runProcess(argv, board.path(), testkit::frozenClock());
  EXPECT_EQ(result.exitStatus, 1) << result.errors;
  EXPECT_NE(result.errors.find("error 61 (disk full)"), std::string::npos) << result.errors;
  EXPECT_EQ(board.get("VESTRA.ERR"), std::string("an old record\r\n") + errorRecord(61));

  EXPECT_EQ(fs::file_size(board.file("VESTRA.UPL")), size) << "cut back to the byte";
  // One byte longer than the tail: a read that still returns only the tail's 13 bytes shows that
  // the file ends right there.
  std::string end(tail.size() + 1, '\0');
  int fd = ::open(board.file("VESTRA.UPL").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pread(fd, end.data(), end.size(), static_cast<off_t>(hole)),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  end.resize(tail.size());
  EXPECT_EQ(end, tail);
  // Must come before the snapshot, which would otherwise read the whole sparse file and also
  // differ from `old`.
  fs::remove(board.file("VESTRA.UPL"));
  Snapshot left = snapshotWithoutErrorLog(board.path());
  EXPECT_TRUE(left == old) << "taken back: everything else as before; differ:"
                           << differences(left, old);
}

// ---- standard descriptors ----

TEST(ClosedDescriptors, NoFileOfTheNightTakesTheScreensOrTheDiagnostics) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  const std::string log = dayLog(20);
  const Snapshot night = oneNight(log, kWords);
  BoardDir board;
  prepare(board, log);
  // With descriptors 0 to 2 closed, the next files a process opens get those low numbers. Screen
  // output or diagnostics could then land in a file of the board, which the comparison with a
  // normal night would show.
  pid_t pid = testkit::startVestra(kWords, board.path(), testkit::StandardDescriptors::closed);
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  testkit::forgetFrozenClock(pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Snapshot after = snapshotWithoutErrorLog(board.path());
  EXPECT_TRUE(after == night) << "differ:" << differences(after, night);
}

TEST(Archiver, APkzipPlantedInTheBoardDirectoryNeverRuns) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  prepare(board, dayLog(5));
  // If this script ran it would leave CANARY behind, so the absence of that file shows that it did
  // not.
  board.put("PKZIP", "#!/bin/sh\ntouch CANARY\nexit 0\n");
  fs::permissions(board.file("PKZIP"), fs::perms::owner_all);
  // Both the dot and the empty entry between the colons mean the current directory, which is the
  // board, so the search path offers the planted program twice.
  auto result = testkit::runVestraAt({"Z"}, board.path(), {"PATH=.::/usr/bin:/bin"});
  // A zip that cannot be done does not fail the night: the log is still archived under its dated
  // name and the diagnostics tell why it was not zipped.
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_FALSE(board.has("CANARY"));
  EXPECT_TRUE(board.has("221226.LOG")) << "not zipped";
  EXPECT_NE(result.errors.find("221226.LOG not zipped: PKZIP not found on PATH"), std::string::npos)
      << result.errors;
}

}  // namespace
}  // namespace vestra
