// Trust boundaries on real processes: root works only where only root can write, a journal is
// acted on only when it is this user's own and tells the night's log by its bytes, and no
// written name ever leads the night's bytes into a file outside the board.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "night/Journal.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"

namespace vestra {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::kFirstCallLog;
using testkit::putNightBoard;
using testkit::snapshot;
using testkit::snapshotWithoutErrorLog;
using Snapshot = std::map<std::string, std::string>;

const std::vector<std::string> kWords{"U", "D", "W", "G", "ARCH/"};
constexpr uid_t kNobody = 65534;

std::string realPath(const std::string& path) {
  return fs::canonical(path).string();
}

std::string userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

bool toolWorks(const char* command) {
  return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

// Every entry below `root` handed to `uid` (links themselves, not what they point at).
void chownAll(const std::string& root, uid_t uid) {
  EXPECT_EQ(::lchown(root.c_str(), uid, uid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

testkit::ProcessResult vestra(const std::vector<std::string>& words, const std::string& dir) {
  return testkit::runVestraAt(words, dir);
}

// A night of root's killed at the rename of SYSTEM.LOG, its commit point (the journal's own
// opening takes its name by the first no-replace rename).
testkit::ProcessResult killedAtCommitRename(const std::string& dir) {
  char trace[] = "/tmp/vestra-trace-XXXXXX";
  int fd = ::mkstemp(trace);
  if (fd >= 0) ::close(fd);
  std::vector<std::string> argv{"strace", "-f",
                                "-o",     trace,
                                "-e",     "trace=renameat2",
                                "-e",     "inject=renameat2:signal=SIGKILL:when=2"};
  for (const std::string& part : testkit::vestraCommand()) argv.push_back(part);
  argv.insert(argv.end(), kWords.begin(), kWords.end());
  testkit::ProcessResult result = testkit::runProcess(argv, dir, testkit::frozenClock());
  // The killed vestra is strace's child: its frozen clock's shared memory is left to us.
  std::istringstream lines(testkit::readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (int pid = std::atoi(line.c_str()); pid > 0) testkit::forgetFrozenClock(pid);
  }
  ::unlink(trace);
  return result;
}

// A journal as anyone could write it, checks and all: the lists cut to 0, absent and grown,
// the counter files' new bytes "##########".
std::string forgedJournal(const std::string& archiveWord, bool committed) {
  night::Journal journal;
  journal.log.size = 1;
  journal.stamp = "221226";
  journal.archiveDir = archiveWord;
  journal.lists = {night::ListBefore{true, 0}, night::ListBefore{true, std::nullopt},
                   night::ListBefore{true, 5}};
  journal.newCounters.assign(3, std::string(10, '#'));
  std::string opening = night::openingText(journal);
  return committed ? opening + night::commitText(journal, opening) : opening;
}

class AsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  }
};

TEST_F(AsRoot, RefusesABoardOrArchiveThatOthersMayChange) {
  // Root's own files, in a directory only root may enter.
  BoardDir outside;
  outside.put("secret", "root's secret\n");
  outside.put("config", "root's config\n");
  ::chmod(outside.file("secret").c_str(), 0600);
  ::chmod(outside.path().c_str(), 0700);

  struct Case {
    const char* what;
    std::function<void(const BoardDir&)> plant;
    std::string (*directory)(const BoardDir&);  // the one the refusal names
    bool ownedByNobody;
    const char* mode;
  };
  auto boardItself = [](const BoardDir& b) { return realPath(b.path()); };
  auto archive = [](const BoardDir& b) { return realPath(b.file("ARCH")); };
  const std::string outsidePath = outside.path();
  const Case cases[] = {
      {"a board of nobody's with a forged journal and ARCH a link to a root-only directory",
       [&](const BoardDir& b) {
         fs::remove(b.file("ARCH"));
         fs::create_directory_symlink(outsidePath, b.file("ARCH"));
         // Valid checks, the outside directory as its archive word; the lists cut, absent
         // and grown.
         b.put("VESTRA.JNL", forgedJournal(outsidePath + "/", true));
         chownAll(b.path(), kNobody);
       },
       boardItself, true, nullptr},
      {"a board group-writable", [](const BoardDir& b) { ::chmod(b.path().c_str(), 0775); },
       boardItself, false, "0775"},
      {"a board world-writable and sticky",
       [](const BoardDir& b) { ::chmod(b.path().c_str(), 01777); }, boardItself, false, "1777"},
      {"an archive directory of nobody's",
       [](const BoardDir& b) { EXPECT_EQ(::chown(b.file("ARCH").c_str(), kNobody, kNobody), 0); },
       archive, true, nullptr},
  };
  const Snapshot outsideBefore = snapshot(outside.path());
  struct stat outsideStat;
  ::stat(outside.path().c_str(), &outsideStat);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    putNightBoard(board);
    ::chmod(board.path().c_str(), 0755);
    c.plant(board);
    const Snapshot before = snapshot(board.path());
    const std::string directory = c.directory(board);
    std::string expected = "vestra: refusing to run as root in " + directory + ": ";
    if (c.ownedByNobody) {
      const std::string nobody = userName(kNobody);
      expected += "it belongs to " + nobody +
                  ", who could make a run of root's write outside it; run vestra as " + nobody +
                  ", e.g. runuser -u " + nobody + " -- vestra ..., or from that user's crontab\n";
    } else {
      expected += std::string("others than root may write it (mode ") + c.mode +
                  "), and could make a run of root's write outside it; make it root's alone "
                  "(chmod go-w " +
                  directory + "), or run vestra as the board's user from that user's crontab\n";
    }
    std::vector<std::string> dryRun{"--dry-run"};
    dryRun.insert(dryRun.end(), kWords.begin(), kWords.end());
    for (const std::vector<std::string>& words :
         {kWords, dryRun, std::vector<std::string>{"--history", "ARCH/"}}) {
      testkit::ProcessResult result = vestra(words, board.path());
      EXPECT_EQ(result.exitStatus, 1) << words[0];
      EXPECT_EQ(result.errors, expected) << words[0];
      EXPECT_EQ(result.output, "") << words[0];
      EXPECT_EQ(snapshot(board.path()), before) << words[0] << ": nothing created or changed";
    }
    EXPECT_EQ(snapshot(outside.path()), outsideBefore);
  }
  struct stat after;
  ::stat(outside.path().c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_nsec, outsideStat.st_mtim.tv_nsec) << "no new file outside";
  EXPECT_EQ(after.st_mtim.tv_sec, outsideStat.st_mtim.tv_sec);
}

// Even a journal of root's own, with valid checks, acts on the board's own names alone,
// whatever its archive word says.
TEST_F(AsRoot, AForgedJournalActsOnTheBoardsOwnNamesAlone) {
  BoardDir outside;
  outside.put("secret", "root's secret\n");
  outside.put("221226.LOG", "an archived log of root's\n");
  outside.put("VESTRA.UPL", "not the board's list\n");
  const Snapshot outsideBefore = snapshot(outside.path());
  const std::string name = fs::path(outside.path()).filename().string();
  for (const std::string& word : {outside.path() + "/", "../" + name + "/"}) {
    for (bool committed : {true, false}) {
      SCOPED_TRACE(word + (committed ? ", committed" : ", begun"));
      BoardDir board;
      putNightBoard(board);
      board.put("VESTRA.JNL", forgedJournal(word, committed));
      ::chmod(board.file("VESTRA.JNL").c_str(), 0600);
      testkit::ProcessResult result = vestra(kWords, board.path());
      EXPECT_EQ(snapshot(outside.path()), outsideBefore) << result.errors;
      EXPECT_FALSE(board.has("VESTRA.JNL")) << result.errors;
      EXPECT_EQ(result.exitStatus, 0) << result.errors;
    }
  }
}

class KilledAtCommit : public AsRoot {
 protected:
  void SetUp() override {
    AsRoot::SetUp();
    if (IsSkipped()) return;
    if (!toolWorks("strace -f -o /dev/null -e inject=renameat2:signal=SIGKILL:when=99 true")) {
      GTEST_SKIP() << "strace cannot inject signals here";
    }
    BoardDir reference;
    putNightBoard(reference);
    ASSERT_EQ(vestra(kWords, reference.path()).exitStatus, 0);
    oneNight = snapshotWithoutErrorLog(reference.path());
  }

  // A board whose night was killed at its commit rename.
  void killNight(const BoardDir& board) {
    putNightBoard(board);
    testkit::ProcessResult killed = killedAtCommitRename(board.path());
    ASSERT_EQ(killed.exitStatus, 128 + SIGKILL) << killed.errors;
    ASSERT_TRUE(board.has("VESTRA.JNL"));
    ASSERT_EQ(board.get("SYSTEM.LOG"), kFirstCallLog);
    ASSERT_FALSE(board.has("ARCH/221226.LOG"));
  }

  Snapshot oneNight;
};

// The night did not commit, whatever inode or disk its log is on now: taken back, then run once.
TEST_F(KilledAtCommit, ACopiedLogOrABoardOnAnotherDiskGiveOneCompleteNight) {
  {
    SCOPED_TRACE("the log copied to a new inode");
    BoardDir board;
    killNight(board);
    ASSERT_EQ(
        std::system(("cd " + board.path() + " && cp SYSTEM.LOG x && mv x SYSTEM.LOG").c_str()), 0);
    testkit::ProcessResult next = vestra(kWords, board.path());
    EXPECT_EQ(next.exitStatus, 0) << next.errors;
    EXPECT_NE(next.errors.find("took back the night a stopped run had begun"), std::string::npos)
        << next.errors;
    EXPECT_EQ(snapshotWithoutErrorLog(board.path()), oneNight);
  }
  if (fs::is_directory("/dev/shm")) {
    SCOPED_TRACE("the board copied to another file system");
    BoardDir board;
    killNight(board);
    char shm[] = "/dev/shm/vestra-trust-XXXXXX";
    ASSERT_NE(::mkdtemp(shm), nullptr);
    const std::string copy = std::string(shm) + "/board";
    ASSERT_EQ(std::system(("cp -a " + board.path() + " " + copy).c_str()), 0);
    testkit::ProcessResult next = vestra(kWords, copy);
    EXPECT_EQ(next.exitStatus, 0) << next.errors;
    EXPECT_EQ(snapshotWithoutErrorLog(copy), oneNight);
    fs::remove_all(shm);
  }
}

// A journal that is not this user's own is refused and nothing is acted on.
TEST_F(KilledAtCommit, AJournalThatIsNotTheUsersOwnIsNeverActedOn) {
  struct Case {
    const char* what;
    void (*plant)(const BoardDir&, const std::string& journal);
    const char* found;
  };
  const Case cases[] = {
      {"another user's",
       [](const BoardDir& b, const std::string&) {
         EXPECT_EQ(::chown(b.file("VESTRA.JNL").c_str(), kNobody, kNobody), 0);
       },
       "belongs to another user"},
      {"writable by others",
       [](const BoardDir& b, const std::string&) { ::chmod(b.file("VESTRA.JNL").c_str(), 0666); },
       "may be written by others than its owner"},
      {"a second name of another file",
       [](const BoardDir& b, const std::string&) {
         EXPECT_EQ(::link(b.file("VESTRA.JNL").c_str(), b.file("ARCH/copy").c_str()), 0);
       },
       "has another name (a hard link)"},
      {"a symbolic link",
       [](const BoardDir& b, const std::string&) {
         fs::rename(b.file("VESTRA.JNL"), b.file("ARCH/journal"));
         fs::create_symlink("ARCH/journal", b.file("VESTRA.JNL"));
       },
       "is a symbolic link"},
      {"a dangling link",
       [](const BoardDir& b, const std::string&) {
         fs::remove(b.file("VESTRA.JNL"));
         fs::create_symlink("nowhere", b.file("VESTRA.JNL"));
       },
       "is a symbolic link"},
      {"a directory",
       [](const BoardDir& b, const std::string&) {
         fs::remove(b.file("VESTRA.JNL"));
         b.makeDirectory("VESTRA.JNL");
       },
       "is a directory"},
      {"a FIFO",
       [](const BoardDir& b, const std::string&) {
         fs::remove(b.file("VESTRA.JNL"));
         ::mkfifo(b.file("VESTRA.JNL").c_str(), 0600);
       },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    killNight(board);
    c.plant(board, board.get("VESTRA.JNL"));
    const Snapshot before = snapshotWithoutErrorLog(board.path());
    testkit::ProcessResult next = vestra(kWords, board.path());
    EXPECT_EQ(next.exitStatus, 1);
    EXPECT_NE(next.errors.find(std::string("vestra: error 75 (path/file access error): open "
                                           "VESTRA.JNL: ") +
                               c.found),
              std::string::npos)
        << next.errors;
    EXPECT_EQ(snapshotWithoutErrorLog(board.path()), before);
    EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(75));
  }
}

// Permission bits do not stop root's open: a list nobody may write is refused all the same.
TEST_F(AsRoot, AReadOnlyListIsError75EvenForRoot) {
  BoardDir board;
  putNightBoard(board);
  ::chmod(board.file("VESTRA.UPL").c_str(), 0444);
  const Snapshot before = snapshotWithoutErrorLog(board.path());
  testkit::ProcessResult result = vestra(kWords, board.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.errors.find("check VESTRA.UPL: is read-only"), std::string::npos)
      << result.errors;
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), before);
}

// A socket at SYSTEM.LOG is no log: 75 like a directory or a FIFO.
TEST_F(AsRoot, ASocketAtTheLogIsError75) {
  BoardDir board;
  board.makeDirectory("ARCH");
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = board.file("SYSTEM.LOG");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  testkit::ProcessResult result = vestra(kWords, board.path());
  ::close(s);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(75));
  EXPECT_NE(result.errors.find("is a socket"), std::string::npos) << result.errors;
}

// Every name the night writes, a second name of a file outside the board: placed before the
// run, or swapped in by a racing process while runs go on. The outside file never changes.
TEST_F(AsRoot, AHardLinkNeverLeadsTheNightsBytesOutside) {
  BoardDir outside;
  const std::string outsideBytes = "root's file, never to be written\r\n";
  outside.put("file", outsideBytes);
  const std::string target = outside.file("file");
  const char* names[] = {"VESTRA.UPL", "VESTRA.WHO", "VESTRA.DWL", "VESTRA.SU1",
                         "VESTRA.SU2", "VESTRA.SU3", "VESTRA.ERR", "LOGUPL.AN$",
                         "LOGCAL.AS$", "LOGCAL.ANS", "VESTRA.JN$", "VESTRA.JNL"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("placed at ") + name);
    BoardDir board;
    putNightBoard(board);
    fs::remove(board.file(name));
    ASSERT_EQ(::link(target.c_str(), board.file(name).c_str()), 0);
    // The record too must meet its link: a night that fails.
    if (std::string(name) == "VESTRA.ERR") board.makeDirectory("LOGDWL.ANS");
    testkit::ProcessResult result = vestra(kWords, board.path());
    EXPECT_EQ(outside.get("file"), outsideBytes) << result.errors;
  }

  // Swapped in while runs go on: each name flips between a file of its own and the link.
  BoardDir board;
  putNightBoard(board);
  const char* raced[] = {"VESTRA.UPL", "VESTRA.WHO", "VESTRA.SU1",
                         "VESTRA.ERR", "LOGUPL.AN$", "VESTRA.JN$"};
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    const std::string spare = board.file("race.tmp");
    for (unsigned i = 0; !stop; ++i) {
      const std::string name = board.file(raced[i % std::size(raced)]);
      // A rename between two names of one file does nothing and leaves the spare in place.
      ::unlink(spare.c_str());
      // Each name in turn, a link every second round, with pauses that let some runs through
      // the pre-flight before a link comes.
      if ((i / std::size(raced)) % 2) {
        // The spare name may be taken still: the race goes on regardless.
        [[maybe_unused]] int linked = ::link(target.c_str(), spare.c_str());
      } else {
        int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
      }
      ::rename(spare.c_str(), name.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 150));
    }
  });
  int runs = 0;
  for (; runs < 60; ++runs) {
    board.put("SYSTEM.LOG", kFirstCallLog);
    fs::remove(board.file("ARCH/221226.LOG"));
    vestra(kWords, board.path());
    if (outside.get("file") != outsideBytes) break;
  }
  stop = true;
  racer.join();
  EXPECT_EQ(outside.get("file"), outsideBytes) << "after run " << runs;
}

}  // namespace
}  // namespace vestra
