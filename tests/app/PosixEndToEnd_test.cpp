#include <gtest/gtest.h>

#include "support/BoardDir.h"
#include "support/Process.h"

namespace vestra {
namespace {

using testkit::BoardDir;

TEST(EndToEnd, MissingLogLeavesANoticeAndExitsZero) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  auto result = testkit::runVestraAt({"U", "W"}, board.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), "System.Log fehlte am 12-22-2026 um 23:59:30\r\n");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
}

TEST(EndToEnd, FailedRunExitsOne) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  board.makeDirectory("SYSTEM.LOG");  // a directory where the log should be
  auto result = testkit::runVestraAt({}, board.path());
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"),
            "RT - Fehler/Error Nr.  75  in Zeile  0 !  12-22-2026 23:59:30\r\n");
}

}  // namespace
}  // namespace vestra
