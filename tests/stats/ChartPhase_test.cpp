#include "stats/ChartPhase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "host/RunError.h"
#include "support/BoardDir.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::stats {
namespace {

using host::CallKind;
using testkit::BoardDir;
using testkit::TestHost;

const char kProgressText[] = "Statistik wird erstellt.....      Making the statistics....";

std::string fixture(const std::string& name) {
  return testkit::readFile(testkit::sourceDir() + "/tests/stats/fixtures/" + name);
}

std::string records(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return bytes;
}

class ChartPhaseTest : public ::testing::Test {
 protected:
  ChartPhaseTest() {
    // The counter files as the German fixtures show them.
    board.put("VESTRA.SU1", records({3, 5, 0, 2, 0}));
    board.put("VESTRA.SU2", records({0, 0, 12345, 0, 0}));
    board.put("VESTRA.SU3", records({5, 6, 200, 0, 0}));
  }

  BoardDir board;
  TestHost host{board.path()};
  textio::OpenFiles files{host};
  console::Console console{host};
};

TEST_F(ChartPhaseTest, WritesTheSixFilesInOrderOneAtATime) {
  runChartPhase(files, core::DayLabels{}, console);
  for (const char* name :
       {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    EXPECT_EQ(board.get(name), fixture(std::string("de/") + name)) << name;
  }

  std::vector<std::string> trace;
  int open = 0;
  for (const auto& call : host.callLog()) {
    if (call.kind == CallKind::open) {
      trace.push_back(call.subject);
      EXPECT_EQ(open, 0) << call.subject << " opened while another file is open";
      ++open;
    }
    if (call.kind == CallKind::close) --open;
    if (call.kind == CallKind::screen && (trace.empty() || trace.back() != "progress line")) {
      trace.push_back("progress line");
    }
  }
  EXPECT_EQ(open, 0);
  const std::vector<std::string> expected = {
      "VESTRA.SU1", "progress line", "LOGUPL.ANS", "LOGUPL.ASC", "VESTRA.SU2",
      "LOGCAL.ANS", "LOGCAL.ASC",    "VESTRA.SU3", "LOGDWL.ANS", "LOGDWL.ASC"};
  EXPECT_EQ(trace, expected);
  auto shown = host.screen.find(kProgressText);
  ASSERT_NE(shown, std::string::npos) << host.screen;
  EXPECT_EQ(host.screen.find(kProgressText, shown + 1), std::string::npos) << "shown twice";
}

TEST_F(ChartPhaseTest, QuietDownloadsStillGetTheirCharts) {
  board.put("VESTRA.SU3", records({0, 0, 0, 0, 0}));
  runChartPhase(files, core::DayLabels{}, console);
  EXPECT_EQ(board.get("LOGUPL.ANS"), fixture("de/LOGUPL.ANS"));
  EXPECT_EQ(board.get("LOGDWL.ANS"), fixture("de-quiet/LOGDWL.ANS"));
  EXPECT_EQ(board.get("LOGDWL.ASC"), fixture("de-quiet/LOGDWL.ASC"));
}

TEST_F(ChartPhaseTest, FailureOnTheThirdFileLeavesTheFirstTwoComplete) {
  // Each chart file reaches the host in one write, so the third write is LOGCAL.ANS's.
  host.failCall(CallKind::write, 3, testkit::kShortWrite);
  try {
    runChartPhase(files, core::DayLabels{}, console);
    FAIL() << "no error";
  } catch (const host::RunError& e) {
    EXPECT_EQ(e.number(), 61);
  }
  files.closeAll();  // as the error path does
  std::vector<std::string> written;
  for (const auto& call : host.callLog()) {
    if (call.kind == CallKind::write) written.push_back(call.subject);
  }
  ASSERT_EQ(written, (std::vector<std::string>{"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS"}));

  EXPECT_EQ(board.get("LOGUPL.ANS"), fixture("de/LOGUPL.ANS"));
  EXPECT_EQ(board.get("LOGUPL.ASC"), fixture("de/LOGUPL.ASC"));
  // The file under way keeps what reached the disk: half of it, and not a byte more.
  std::string full = fixture("de/LOGCAL.ANS");
  EXPECT_EQ(board.get("LOGCAL.ANS"), full.substr(0, full.size() / 2));
  for (const char* name : {"LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    EXPECT_FALSE(board.has(name)) << name;
  }
}

TEST_F(ChartPhaseTest, FailureReadingACounterFileWritesNoFileOfThatChart) {
  host.failCall(CallKind::open, 4, EACCES);  // VESTRA.SU2, after the two upload files
  try {
    runChartPhase(files, core::DayLabels{}, console);
    FAIL() << "no error";
  } catch (const host::RunError& e) {
    EXPECT_EQ(e.number(), 75);
  }
  EXPECT_EQ(board.get("LOGUPL.ASC"), fixture("de/LOGUPL.ASC"));
  EXPECT_FALSE(board.has("LOGCAL.ANS"));
}

}  // namespace
}  // namespace vestra::stats
