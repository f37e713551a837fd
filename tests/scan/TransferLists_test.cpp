/*
 * Checks the text appended to the upload and caller lists, first through single writer calls and
 * then through a run of the whole program. The fixture opens both lists, a test calls the writers
 * with the scan's state, and closeAndGet closes the files before reading one back.
 */
#include "scan/TransferLists.h"

#include <gtest/gtest.h>

#include <string>

#include "support/BoardDir.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::scan {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

TEST(ListSeparator, SixtySevenDoubleBarsAndQX) {
  EXPECT_EQ(kListSeparator, std::string(67, '\xCD') + "QX");
  EXPECT_EQ(kListSeparator.size(), 69u);
}

class TransferListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ScanLists holds bare pointers to files owned by the OpenFiles member, so nothing may be
    // written through them after closeAndGet.
    lists.uploads = &files.openAppend("VESTRA.UPL");
    lists.callers = &files.openAppend("VESTRA.WHO");
  }
  std::string closeAndGet(const char* name) {
    files.closeAll();
    return board.get(name);
  }

  // The order of the members counts: the host needs the board's path and the files need the host.
  BoardDir board;
  TestHost host{board.path()};
  textio::OpenFiles files{host};
  ScanLists lists;
  ScanContext scan;
};

TEST_F(TransferListsTest, CapturedCallerLineHeadsTheFirstTransferOnly) {
  scan.sessionState = SessionState::captured;
  scan.callerLine = "caller";
  // The state is passed by reference and set back to idle by this call, which is why the second
  // entry gets neither separator nor caller line. The caller line itself is kept.
  writeTransferEntry(*lists.uploads, scan.sessionState, scan.callerLine, "first");
  EXPECT_EQ(scan.sessionState, SessionState::idle);
  writeTransferEntry(*lists.uploads, scan.sessionState, scan.callerLine, "second");
  EXPECT_EQ(scan.callerLine, "caller");
  EXPECT_EQ(closeAndGet("VESTRA.UPL"),
            std::string(kListSeparator) + "\r\ncaller\r\nfirst\r\nsecond\r\n");
}

TEST_F(TransferListsTest, WithoutACaptureTheLineStandsAlone) {
  scan.callerLine = "not pending";
  writeTransferEntry(*lists.uploads, scan.downloadState, scan.callerLine, "");
  writeTransferEntry(*lists.uploads, scan.downloadState, scan.callerLine, "line");
  EXPECT_EQ(closeAndGet("VESTRA.UPL"), "\r\nline\r\n");
}

TEST_F(TransferListsTest, CallerEntryWritesTheCurrentCallerLine) {
  writeCallerEntry(scan, lists);
  scan.callerLine = "caller, as cut";
  writeCallerEntry(scan, lists);
  writeCallerEntry(scan, ScanLists{});  // switch W off
  EXPECT_EQ(closeAndGet("VESTRA.WHO"), "\r\ncaller, as cut\r\n");
}

// The real program on a board with a hand-made log: every list, byte for byte.
TEST(TransferListsEndToEnd, AllListsOfAFixtureBoard) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  const std::string fixture = testkit::sourceDir() + "/tests/scan/fixtures/lists-board";
  BoardDir board;
  // The upload list is there before the run, so the comparison also covers appending to an
  // existing list.
  for (const char* name : {"SYSTEM.LOG", "VESTRA.UPL"}) {
    board.put(name, testkit::readFile(fixture + "/" + name));
  }
  auto result = testkit::runVestraAt({"U", "D", "W"}, board.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  for (const char* name : {"VESTRA.UPL", "VESTRA.DWL", "VESTRA.WHO"}) {
    EXPECT_EQ(board.get(name), testkit::readFile(fixture + "/expected/" + name)) << name;
  }
  EXPECT_FALSE(board.has("VESTRA.ERR")) << board.get("VESTRA.ERR");
}

}  // namespace
}  // namespace vestra::scan
