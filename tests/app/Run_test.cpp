/*
 * Each test runs the program in-process on a fresh board directory and checks how the run ends:
 * its exit status, the bytes of VESTRA.ERR, the screen and the diagnostics. Failures are planted
 * in the TestHost before the run, by kind of call and ordinal, so a test depends on the order in
 * which the run makes its calls. A failed run leaves a numbered record in VESTRA.ERR, or a message
 * on the screen if the record fails too. A missing log is a notice with status 0, not an error.
 */
#include "app/Dispatch.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/TestHost.h"

namespace vestra::app {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

TEST(ErrorPath, RecordIsAppendedByteForByteAndExitIsOne) {
  BoardDir board;
  board.put("VESTRA.ERR", "old record without line end");
  board.put("SYSTEM.LOG", "a day's log\r\n");
  TestHost host(board.path());
  host.failCall(CallKind::screen, 1, EIO);  // a lost screen write is no failure
  // Only the first open fails, so the later open of VESTRA.ERR succeeds and the record can be
  // written.
  host.failCall(CallKind::open, 1, EACCES);
  host.clock = {2026, 12, 22, 23, 59, 30};
  EXPECT_EQ(run(host, "U W"), kExitError);
  // The record follows the old text directly: no line break is put in, even where the old record
  // lacks one.
  EXPECT_EQ(board.get("VESTRA.ERR"),
            std::string("old record without line end") + testkit::errorRecord(75));
}

TEST(ErrorPath, FailureWhileWritingTheRecordShowsTheFatalMessage) {
  BoardDir board;
  board.put("VESTRA.ERR", "kept\r\n");
  TestHost host(board.path());
  // With every later open failing as well, the record cannot be opened, and error 75 goes to the
  // screen instead.
  host.failCall(CallKind::open, 1, EACCES, testkit::Repeat::everyLater);
  EXPECT_EQ(run(host, "U"), kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), "kept\r\n");
  EXPECT_NE(host.screen.find("Error 75 "), std::string::npos) << host.screen;
}

TEST(ErrorPath, DiskFullOnTheRecordIsFatalWithItsOwnNumber) {
  BoardDir board;
  TestHost host(board.path());
  host.failCall(CallKind::open, 1, EMFILE);
  // The first write is the record's own. The screen then shows 61 for this ENOSPC, not the number
  // of the EMFILE that began the error path.
  host.failCall(CallKind::write, 1, ENOSPC);
  EXPECT_EQ(run(host, ""), kExitError);
  EXPECT_NE(host.screen.find("Error 61 "), std::string::npos) << host.screen;
  EXPECT_EQ(board.get("VESTRA.ERR"), "");
}

TEST(ErrorPath, ADiskFullIsSaidOnStandardErrorAfterTheScreens) {
  BoardDir board;
  board.put("SYSTEM.LOG", "22.12. 00:29:31  Upload: A.ZIP 1 Bytes\r\n");
  TestHost host(board.path());
  // Bound to the list's name, so the write of the record still succeeds.
  host.failCallOn(CallKind::write, "VESTRA.UPL", 1, ENOSPC);
  EXPECT_EQ(run(host, "U"), kExitError);
  EXPECT_EQ(host.diagnostics, "vestra: error 61 (disk full): write VESTRA.UPL: injected\n");
  // After the last screen: the record is written by then, and the title was drawn first.
  const auto& calls = host.callLog();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().subject, "diagnostic");
}

TEST(MissingLogEnd, NoticeDeletesTheLogAndExitsZero) {
  BoardDir board;
  board.put("VESTRA.ERR", "old\r\n");
  // A log holding just a line end counts as missing, and none of the words given gets its work
  // done.
  board.put("SYSTEM.LOG", "\r\n");
  TestHost host(board.path());
  EXPECT_EQ(run(host, "U D W Z G"), kExitOk);
  EXPECT_EQ(board.get("VESTRA.ERR"), "old\r\nSystem.Log fehlte am 12-22-2026 um 23:59:30\r\n");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  for (const char* untouched : {"VESTRA.UPL", "VESTRA.WHO", "VESTRA.SU1", "LOGUPL.ANS"}) {
    EXPECT_FALSE(board.has(untouched)) << untouched;
  }
}

TEST(MissingLogEnd, AbsentLogIsCreatedByTheProbeAndDeletedAgain) {
  BoardDir board;
  TestHost host(board.path());
  EXPECT_EQ(run(host, ""), kExitOk);
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_EQ(host.calls(CallKind::remove), 1);
  EXPECT_EQ(board.get("VESTRA.ERR"), "System.Log fehlte am 12-22-2026 um 23:59:30\r\n");
}

TEST(MissingLogEnd, AFailedNoticeIsWrittenAgainByTheErrorPath) {
  BoardDir board;
  TestHost host(board.path());
  // This write is the notice's. The error path repeats the notice and adds no record for the full
  // disk, but the status is still 1.
  host.failCall(CallKind::write, 1, ENOSPC);
  EXPECT_EQ(run(host, ""), kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), "System.Log fehlte am 12-22-2026 um 23:59:30\r\n");
}

TEST(MissingLogEnd, AFailedDeleteIsAnErrorRecord) {
  BoardDir board;
  TestHost host(board.path());
  host.failCall(CallKind::remove, 1, EACCES);
  EXPECT_EQ(run(host, ""), kExitError);
  // The record stands alone, with no notice before it: the delete has to succeed before the notice
  // is written.
  EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(75));
}

TEST(Run, KeyboardBreakEndsWithStatusZeroAndNoRecord) {
  BoardDir board;
  TestHost host(board.path());
  host.breakPressed = true;
  EXPECT_EQ(run(host, "U"), kExitOk);
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  // The break is noticed before anything is drawn.
  EXPECT_EQ(host.screen, "");
}

}  // namespace
}  // namespace vestra::app
