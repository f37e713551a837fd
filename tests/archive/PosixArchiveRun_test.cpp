// The archive step inside whole runs: the check before the scan, the box and the notice.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/Dispatch.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/PosixFileSystemFixtures.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::CallKind;
using testkit::errorRecord;
using testkit::kExampleLog;
using testkit::TestHost;

const char kRenamedLines[] =
    "SYSTEM.LOG WURDE UMBENANNT  IN 221226.LOG";  // the first line of the box, in any drawing
const char kZippedDe[] = "221226.LOG WURDE GEZIPPT NACH SYSLOGS.ZIP";
const char kZippedEn[] = "221226.LOG HAS BEEN ZIPPED TO SYSLOGS.ZIP";
// The end-to-end tests compare with this line too, so the faked time they run at has to be the
// test host's clock to the second.
const char kNotice[] = "221226.LOG nicht gezippt am 12-22-2026 um 23:59:30\r\n";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A board after some nights, whose lists, counters and error log must stay as they are.
void putNightsBefore(const BoardDir& board) {
  testkit::putPastNightsBoard(board, kExampleLog);
  // An older record shows that the error log is appended to: the helper expects this line in front
  // of the new one.
  board.put("VESTRA.ERR", "old record\r\n");
}

// Runs `tail` on a board after some nights and expects the run to end with `number` before
// the scan: one record more, nothing else changed, nothing opened but the log and VESTRA.ERR.
void expectRefusedBeforeTheScan(const std::string& what, const std::string& tail,
                                const std::function<void(const BoardDir&)>& setUp, int number) {
  BoardDir board;
  putNightsBefore(board);
  setUp(board);
  // Taken after setUp, so that the files a case puts on the board count as unchanged.
  auto before = testkit::snapshot(board.path());
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, tail), app::kExitError) << what;

  auto after = testkit::snapshot(board.path());
  EXPECT_EQ(after["VESTRA.ERR"], "old record\r\n" + errorRecord(number)) << what;
  // The error log is the one file that may differ. With its old content put back, a single
  // comparison covers the rest of the snapshot, files added or removed included.
  after["VESTRA.ERR"] = before["VESTRA.ERR"];
  EXPECT_EQ(after, before) << what << ": no list or counter touched, the log unrenamed";
  std::vector<std::string> opened;
  for (const auto& call : host.callLog()) {
    if (call.kind == CallKind::open) opened.push_back(call.subject);
  }
  // The order is part of the check: the log is opened once, to see that it is there, and the next
  // open is already the error log's. A list or counter opened by the scan would stand between
  // them.
  EXPECT_EQ(opened, (std::vector<std::string>{"SYSTEM.LOG", "VESTRA.ERR"})) << what;
  EXPECT_EQ(host.calls(CallKind::rename), 0) << what;
  EXPECT_EQ(host.calls(CallKind::spawn), 0) << what;
  EXPECT_FALSE(contains(host.screen, kRenamedLines)) << what;
}

void nothingMore(const BoardDir&) {}

TEST(ArchiveRun, RenameThatCannotSucceedEndsTheRunBeforeTheScan) {
  expectRefusedBeforeTheScan(
      "second run of the day", "U D W G ARCH\\",
      [](const BoardDir& b) { b.put("ARCH/221226.LOG", "the first run's log"); }, 75);
  // With Z the rename stays beside SYSTEM.LOG, so the name that has to be free is 221226.LOG on
  // the board, not the one in ARCH. A file in lower case takes it as well.
  expectRefusedBeforeTheScan(
      "dated log left by PKZIP", "U D W Z G ARCH\\",
      [](const BoardDir& b) { b.put("221226.log", "not zipped yesterday"); }, 75);
  expectRefusedBeforeTheScan("archive directory missing", "U D W G NOWHERE\\", nothingMore, 76);
  // 117 letters, the backslash and the ten characters of 221226.LOG make 128, one more than may
  // pass. The directory is missing too, but the length is judged first, hence 64 and not 76.
  expectRefusedBeforeTheScan("name too long", "U D W G " + std::string(117, 'N') + "\\",
                             nothingMore, 64);
}

TEST(ArchiveRun, ArchiveDirectoryOnAnotherFileSystemEndsTheRunBeforeTheScan) {
  BoardDir beside;
  testkit::OtherFileSystemDir shm;
  std::string other = shm.pathBeside(beside.path());
  if (other.empty()) GTEST_SKIP() << "/dev/shm is not another file system here";
  expectRefusedBeforeTheScan("another file system", "U D W G " + other + "/", nothingMore, 74);
  // The snapshots cover the board alone, so a file left in the other directory has to be looked
  // for here.
  EXPECT_TRUE(fs::is_empty(other));
}

TEST(ArchiveRun, BoxAndNoticeFollowWhatPkzipDid) {
  struct Case {
    const char* what;
    std::optional<int> status;
    bool takesFile;
    bool zipped;
  };
  // Exit status 0 is not enough: the third case returns 0 but leaves the dated log, and so ends
  // like a failure, with the notice and without the two zip lines.
  const Case cases[] = {
      {"absent", std::nullopt, false, false},
      {"exits 1", 1, false, false},
      {"exits 0 but leaves the file", 0, false, false},
      {"succeeds", 0, true, true},
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", kExampleLog);
    board.makeDirectory("ARCH");
    TestHost host(board.path());
    host.archiver = [&](const host::ArchiverCall&) {
      if (c.takesFile) fs::remove(board.file("221226.LOG"));
      return testkit::archiverExit(c.status);
    };
    // A log that was not zipped does not fail the night: the four cases end with the same exit
    // status, and the notice in VESTRA.ERR makes the difference.
    EXPECT_EQ(app::run(host, "Z ARCH\\"), app::kExitOk) << c.what;
    EXPECT_TRUE(contains(host.screen, kRenamedLines)) << c.what;
    EXPECT_EQ(contains(host.screen, kZippedDe), c.zipped) << c.what << host.screen;
    EXPECT_EQ(contains(host.screen, kZippedEn), c.zipped) << c.what;
    if (c.zipped) {
      EXPECT_FALSE(board.has("VESTRA.ERR")) << c.what;
    } else {
      EXPECT_EQ(board.get("VESTRA.ERR"), kNotice) << c.what;
      // The log must survive whole under its dated name, since no archive holds it.
      EXPECT_EQ(board.get("221226.LOG"), kExampleLog) << c.what;
    }
    EXPECT_FALSE(board.has("SYSTEM.LOG")) << c.what;
  }
}

TEST(ArchiveRun, WithoutZNeitherZipLinesNorNotice) {
  BoardDir board;
  board.put("SYSTEM.LOG", kExampleLog);
  board.makeDirectory("Arch");
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, "ARCH\\"), app::kExitOk);
  // The rename alone brings the log into Arch, found although the command line spells it ARCH.
  EXPECT_EQ(board.get("Arch/221226.LOG"), kExampleLog);
  EXPECT_TRUE(contains(host.screen, kRenamedLines));
  EXPECT_FALSE(contains(host.screen, "GEZIPPT"));
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  EXPECT_EQ(host.calls(CallKind::spawn), 0);
}

TEST(ArchiveRun, AFailedNoticeTakesTheErrorPath) {
  BoardDir board;
  board.put("SYSTEM.LOG", kExampleLog);
  TestHost host(board.path());
  // PKZIP has to fail first, because a zipped log leaves no notice whose write could be made to
  // fail.
  host.archiver = [](const host::ArchiverCall&) { return testkit::archiverExit(1); };
  host.failCallOn(CallKind::write, "VESTRA.ERR", 1, ENOSPC);  // the notice's one line
  EXPECT_EQ(app::run(host, "Z"), app::kExitError);
  // Just the first write fails, so the second attempt gets through. The file holds the notice once
  // and no numbered error record, while the run still ends as an error.
  EXPECT_EQ(board.get("VESTRA.ERR"), kNotice) << "written again by the error path";
  // The box is drawn after the notice is written, so a failed notice keeps even the rename lines
  // off the screen, although the log already has its new name.
  EXPECT_FALSE(contains(host.screen, kRenamedLines));
}

// Holds the PKZIP that the end-to-end tests put first on the PATH, so that it is found before
// another program of that name.
std::string contribDir() {
  return testkit::sourceDir() + "/contrib";
}

// Both tools are needed: zip makes the archive and unzip reads it back for the checks. The shell
// returns 0 when it finds the two of them.
bool zipAvailable() {
  return std::system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") == 0;
}

TEST(ArchiveEndToEnd, ZipsTheLogIntoSyslogsWithTheRealZip) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  if (!zipAvailable()) GTEST_SKIP() << "zip and unzip are not installed";
  BoardDir board;
  board.put("SYSTEM.LOG", kExampleLog);
  board.makeDirectory("ARCH");
  // The system directories follow contrib on the PATH because the PKZIP found there needs the real
  // zip.
  auto result = testkit::runVestraAt({"U", "Z", "G", "ARCH/"}, board.path(),
                                     {"PATH=" + contribDir() + ":/usr/bin:/bin"});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_TRUE(contains(result.output, kZippedDe)) << result.output;
  EXPECT_TRUE(contains(result.output, kZippedEn)) << result.output;
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_FALSE(board.has("221226.LOG"));
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  // An ASSERT, since the unzip calls below have nothing to read without the archive.
  ASSERT_TRUE(board.has("ARCH/SYSLOGS.ZIP"));

  auto listing = testkit::runProcess({"unzip", "-l", "ARCH/SYSLOGS.ZIP"}, board.path());
  EXPECT_EQ(listing.exitStatus, 0) << listing.output;
  // The blank before the name and the line end after it prove that the log is stored without a
  // directory: "ARCH/221226.LOG" would not match.
  EXPECT_TRUE(contains(listing.output, " 221226.LOG\n")) << listing.output;
  EXPECT_TRUE(contains(listing.output, "1 file")) << listing.output;
  // With -p, unzip writes the bare content to standard output, so it can be compared with the log
  // as a whole.
  auto content =
      testkit::runProcess({"unzip", "-p", "ARCH/SYSLOGS.ZIP", "221226.LOG"}, board.path());
  EXPECT_EQ(content.output, kExampleLog);
}

TEST(ArchiveEndToEnd, WithoutPkzipTheLogStaysAndANoticeIsLeft) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  BoardDir emptyBin;
  board.put("SYSTEM.LOG", kExampleLog);
  board.makeDirectory("ARCH");
  // An empty directory as the whole PATH makes sure that no PKZIP is found, whatever the machine
  // has installed.
  auto result = testkit::runVestraAt({"Z", "ARCH\\"}, board.path(), {"PATH=" + emptyBin.path()});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(board.get("221226.LOG"), kExampleLog);
  EXPECT_EQ(board.get("VESTRA.ERR"), kNotice);
  EXPECT_TRUE(contains(result.output, kRenamedLines)) << result.output;
  EXPECT_FALSE(contains(result.output, "GEZIPPT")) << result.output;
}

TEST(ArchiveEndToEnd, SecondZipOfTheDayKeepsTheFirstLog) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  if (!zipAvailable()) GTEST_SKIP() << "zip and unzip are not installed";
  BoardDir board;
  board.put("SYSTEM.LOG", kExampleLog);
  std::vector<std::string> path{"PATH=" + contribDir() + ":/usr/bin:/bin"};
  // The first run moves its log into SYSLOGS.ZIP, so the dated name is free again. The second run
  // therefore passes the check before the scan and renames its log, and it is PKZIP that refuses.
  EXPECT_EQ(testkit::runVestraAt({"Z"}, board.path(), path).exitStatus, 0);
  board.put("SYSTEM.LOG", "22.12. 23:00:00  *** the evening's caller\r\n");
  auto second = testkit::runVestraAt({"Z"}, board.path(), path);
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_EQ(testkit::runProcess({"unzip", "-p", "SYSLOGS.ZIP", "221226.LOG"}, board.path()).output,
            kExampleLog);
  // The refused log keeps its dated name on the board, so both logs of the day still exist: the
  // first in the archive, the second beside it.
  EXPECT_EQ(board.get("221226.LOG"), "22.12. 23:00:00  *** the evening's caller\r\n");
  EXPECT_EQ(board.get("VESTRA.ERR"), kNotice);
  // The stand-in names itself: its line keeps one prefix.
  EXPECT_EQ(second.errors,
            "vestra: 221226.LOG not zipped: PKZIP exited with 1 (notice in VESTRA.ERR)\n"
            "vestra: PKZIP: SYSLOGS.ZIP already holds 221226.LOG; nothing replaced\n");
}

// What zip itself says reaches the operator, not the null device the archiver's output goes to.
TEST(ArchiveEndToEnd, ZipsOwnReasonReachesStandardError) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  if (!zipAvailable()) GTEST_SKIP() << "zip and unzip are not installed";
  BoardDir board;
  board.put("SYSTEM.LOG", kExampleLog);
  // A directory under the archive's name makes zip fail even where the tests run as root, which
  // missing write permission would not.
  board.makeDirectory("ARCH/SYSLOGS.ZIP");  // where zip must write its archive
  auto result = testkit::runVestraAt({"Z", "ARCH/"}, board.path(),
                                     {"PATH=" + contribDir() + ":/usr/bin:/bin"});
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(board.get("221226.LOG"), kExampleLog);
  EXPECT_EQ(board.get("VESTRA.ERR"), kNotice);
  // The exit number is zip's own affair and is left open here.
  EXPECT_TRUE(result.errors.starts_with("vestra: 221226.LOG not zipped: PKZIP exited with "))
      << result.errors;
  EXPECT_NE(result.errors.find("\nvestra: PKZIP: zip error: "), std::string::npos) << result.errors;
  // The prefix must stand once before what zip says, not be put in front of a line that already
  // has it.
  EXPECT_EQ(result.errors.find("PKZIP: PKZIP"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace vestra
