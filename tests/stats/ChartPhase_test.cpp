/*
 * Tests the writing of six chart files from three five-day histories, first under temporary names
 * and then renamed over the old charts. The fixture class holds the shared state: a board
 * directory, a host that logs calls and can fail them, and the open files that write through that
 * host. A full pass calls writeCharts, closeAll and putChartsInPlace in that order and compares
 * the board with stored fixtures. Stopping before the last step must leave the old charts as they
 * were.
 */
#include "stats/ChartPhase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "core/RunError.h"
#include "stats/ChartFiles.h"
#include "support/BoardDir.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::stats {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

std::string fixture(const std::string& name) {
  return testkit::readFile(testkit::sourceDir() + "/tests/stats/fixtures/" + name);
}

class ChartPhaseTest : public ::testing::Test {
 protected:
  // The histories as the German fixtures show them.
  Histories histories{DayCounts{3, 5, 0, 2, 0}, DayCounts{0, 0, 12345, 0, 0},
                      DayCounts{5, 6, 200, 0, 0}};
  int progressShown = 0;

  void write() {
    writeCharts(files, core::ChartLanguage::german, histories, [this] { ++progressShown; });
  }

  // The order of these members matters: host takes the board's path and files takes the host, so
  // they are built in this order and destroyed in reverse.
  BoardDir board;
  TestHost host{board.path()};
  textio::OpenFiles files{host};
};

TEST_F(ChartPhaseTest, EachFileIsWrittenWholeUnderItsTemporaryNameThenReplacesTheOld) {
  board.put("LOGCAL.ASC", "yesterday's chart");
  write();
  files.closeAll();
  EXPECT_EQ(board.get("LOGCAL.ASC"), "yesterday's chart") << "not before it is put in place";
  putChartsInPlace(host);
  for (const char* name :
       {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    EXPECT_EQ(board.get(name), fixture(std::string("de/") + name)) << name;
    EXPECT_FALSE(board.has(std::string(name).substr(0, 9) + "$")) << name;  // LOGUPL.AN$
  }
  std::vector<std::string> trace;
  // Open, write and rename calls are kept in log order and other kinds dropped. The expected trace
  // is six open and write pairs followed by six renames, 18 entries, so a rename ahead of the last
  // write breaks the comparison.
  for (const auto& call : host.callLog()) {
    if (call.kind == CallKind::open || call.kind == CallKind::write ||
        call.kind == CallKind::rename) {
      trace.push_back(std::string(testkit::callKindName(call.kind)) + " " + call.subject);
    }
  }
  std::vector<std::string> expected;
  const char* const temporaries[] = {"LOGUPL.AN$", "LOGUPL.AS$", "LOGCAL.AN$",
                                     "LOGCAL.AS$", "LOGDWL.AN$", "LOGDWL.AS$"};
  for (std::string name : temporaries) {
    expected.insert(expected.end(), {"open " + name, "write " + name});
  }
  for (std::string name : temporaries) expected.push_back("rename " + name);
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(progressShown, 1);
}

TEST_F(ChartPhaseTest, TheProgressLineComesBeforeTheFirstFile) {
  // The check runs inside the progress callback, at the moment writeCharts calls it.
  writeCharts(files, core::ChartLanguage::german, histories,
              [this] { EXPECT_EQ(host.calls(CallKind::open), 0) << "a file before the line"; });
}

TEST_F(ChartPhaseTest, QuietDownloadsStillGetTheirCharts) {
  // Only the third history changes, so LOGUPL.ANS must still match the ordinary fixture while the
  // LOGDWL files match the quiet one.
  histories[2] = DayCounts{0, 0, 0, 0, 0};
  write();
  files.closeAll();
  putChartsInPlace(host);
  EXPECT_EQ(board.get("LOGUPL.ANS"), fixture("de/LOGUPL.ANS"));
  EXPECT_EQ(board.get("LOGDWL.ANS"), fixture("de-quiet/LOGDWL.ANS"));
  EXPECT_EQ(board.get("LOGDWL.ASC"), fixture("de-quiet/LOGDWL.ASC"));
}

TEST_F(ChartPhaseTest, FailureOnTheThirdFileLeavesEveryChartAsItWas) {
  board.put("LOGCAL.ANS", "yesterday's chart");
  // Each chart file reaches the host in one write, so the third write is LOGCAL.ANS's.
  host.failCall(CallKind::write, 3, testkit::kShortWrite);
  try {
    write();
    FAIL() << "no error";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 61);
  }
  files.discardAll();  // as the error path does
  EXPECT_EQ(board.get("LOGCAL.ANS"), "yesterday's chart") << "a caller never sees half of one";
  // putChartsInPlace was not reached, so even the two charts finished before the failure must not
  // appear under their final names.
  for (const char* name : {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    EXPECT_FALSE(board.has(name)) << name;
  }
}

}  // namespace
}  // namespace vestra::stats
