// Whole runs with the counter and chart phases: in process on the test host, and the real
// binary at a frozen clock.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/Dispatch.h"
#include "stats/ChartFiles.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::errorRecord;
using testkit::TestHost;

const char* const kChartFiles[] = {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS",
                                   "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"};

std::string fixture(const std::string& name) {
  return testkit::readFile(testkit::sourceDir() + "/tests/stats/fixtures/" + name);
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

// A night without a caller, an upload or a download, so the day's counts are 0 whatever
// the scan makes of the other lines.
const char kQuietLog[] =
    "22.12. 00:01:05  System gestartet\r\n"
    "22.12. 02:00:00  Event: Mailer-Pause beendet\r\n"
    "22.12. 04:30:00  Wartung: Nachrichtenbasis gepackt\r\n"
    "22.12. 23:58:00  Event: Tagesabschluss\r\n";

// The fixture board: counter files of 12, 10 and 7 bytes whose rolled histories are the
// counts that the German composed charts show.
void prepareBoard(const BoardDir& board) {
  board.put("SYSTEM.LOG", kQuietLog);
  // Rolling with a count of 0 turns 7, 3, 5, 0, 2 into 3, 5, 0, 2, 0, and the two bytes after the
  // records must survive. In VESTRA.SU2 the bytes 39 30 are 12345, which moves from the fourth
  // record to the third. VESTRA.SU3 ends in a lone byte, read as 200.
  board.put("VESTRA.SU1", bytes({7, 0, 3, 0, 5, 0, 0, 0, 2, 0, 0x5A, 0xA5}));
  board.put("VESTRA.SU2", bytes({1, 0, 0, 0, 0, 0, 0x39, 0x30, 0, 0}));
  board.put("VESTRA.SU3", bytes({4, 0, 5, 0, 6, 0, 0xC8}));
  board.put("LOGUPL.ANS", std::string(3000, 'x'));  // last night's, longer than tonight's
}

void expectRolledCounters(const BoardDir& board) {
  EXPECT_EQ(board.get("VESTRA.SU1"), bytes({3, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0x5A, 0xA5}));
  EXPECT_EQ(board.get("VESTRA.SU2"), bytes({0, 0, 0, 0, 0x39, 0x30, 0, 0, 0, 0}));
  // The seven-byte file has grown to its full ten bytes, with 200 now in the third record.
  EXPECT_EQ(board.get("VESTRA.SU3"), bytes({5, 0, 6, 0, 0xC8, 0, 0, 0, 0, 0}));
}

void expectCharts(const BoardDir& board, const std::string& directory) {
  for (const char* name : kChartFiles) {
    // get throws for a missing file, so the assertion leaves this helper first. It ends the helper
    // alone; the calling test goes on with its next check.
    ASSERT_TRUE(board.has(name)) << name;
    EXPECT_EQ(board.get(name), fixture(directory + "/" + name)) << name;
  }
}

TEST(StatsRun, ChartRunRollsTheCountersAndWritesTheSixFiles) {
  BoardDir board;
  prepareBoard(board);
  TestHost host(board.path());
  // The quiet log makes the day's counts 0, so the rolled files and the charts depend on the
  // prepared counters alone.
  EXPECT_EQ(app::run(host, "G"), app::kExitOk);
  expectRolledCounters(board);
  expectCharts(board, "de");
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  EXPECT_NE(host.screen.find("Statistik wird erstellt.....      Making the statistics...."),
            std::string::npos)
      << host.screen;
}

TEST(StatsRun, QuietFirstNightCreatesTheCountersAndChartsWithoutError) {
  BoardDir board;
  board.put("SYSTEM.LOG", kQuietLog);
  TestHost host(board.path());
  // The lower case letter must select the charts just as the capital does in the other runs.
  EXPECT_EQ(app::run(host, "g"), app::kExitOk);
  for (const char* name : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
    // Ten zero bytes are five empty records: a quiet night still creates each of the three files
    // at full length.
    EXPECT_EQ(board.get(name), std::string(10, '\0')) << name;
  }
  expectCharts(board, "de-quiet");
  EXPECT_FALSE(board.has("VESTRA.ERR"));
}

TEST(StatsRun, WithoutTheChartSwitchTheChartFilesStayUntouched) {
  BoardDir board;
  prepareBoard(board);
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, "U W"), app::kExitOk);
  // The counters roll even though no chart is asked for, so a later chart run does not miss this
  // day.
  expectRolledCounters(board);
  EXPECT_EQ(board.get("LOGUPL.ANS"), std::string(3000, 'x'));
  EXPECT_FALSE(board.has("LOGUPL.ASC"));
  EXPECT_EQ(host.screen.find("Statistik"), std::string::npos);
}

TEST(StatsRun, AFailedChartIsRecordedAndTheNightFinishedAsFarAsTheHostAllows) {
  BoardDir board;
  prepareBoard(board);
  TestHost host(board.path());
  // Once: the error path writes the charts again, and they all get done.
  host.failCallOn(CallKind::write, "LOGCAL.AN$", 1, ENOSPC);
  EXPECT_EQ(app::run(host, "G"), app::kExitError);
  // The board started without an error file, so equality means this run added exactly one record.
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(61));
  for (const char* name :
       {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    EXPECT_EQ(board.get(name), fixture(std::string("de/") + name)) << name;
  }
  // With the charts finished by the error path, no journal may remain for a later run, although
  // this run still returns the error code.
  EXPECT_FALSE(board.has("VESTRA.JNL"));
}

TEST(StatsRun, AChartThatCannotBeWrittenIsWrittenByTheNextRun) {
  BoardDir board;
  prepareBoard(board);
  board.put("LOGCAL.ANS", "yesterday's chart");
  {
    TestHost host(board.path());
    // The fault now lasts for the rest of this host's life, so the second attempt on the error
    // path fails as well and the charts stay unfinished.
    host.failCallOn(CallKind::write, "LOGCAL.AN$", 1, ENOSPC, testkit::Repeat::everyLater);
    EXPECT_EQ(app::run(host, "G"), app::kExitError);
    EXPECT_NE(host.diagnostics.find("VESTRA.JNL stays"), std::string::npos) << host.diagnostics;
  }
  EXPECT_EQ(board.get("LOGCAL.ANS"), "yesterday's chart") << "never half a chart";
  // LOGUPL.ANS comes before the failing file, yet it keeps its old content, because the renames
  // wait until the last chart has been written.
  EXPECT_EQ(board.get("LOGUPL.ANS"), std::string(3000, 'x')) << "none before all are written";
  EXPECT_TRUE(board.has("VESTRA.JNL"));

  // A new host on the same directory carries none of the faults set on the first one, so this run
  // can complete what the journal still holds.
  TestHost next(board.path());
  EXPECT_EQ(app::run(next, "G"), app::kExitOk);  // finds no log: the night was committed
  for (const char* name :
       {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    // These fixtures show the counters rolled once. Had the second run rolled them again,
    // VESTRA.SU1 would hold 5, 0, 2, 0, 0 and the charts would differ.
    EXPECT_EQ(board.get(name), fixture(std::string("de/") + name)) << name;
    EXPECT_FALSE(board.has(std::string(name).substr(0, 9) + "$")) << name;  // LOGUPL.AN$
  }
  EXPECT_FALSE(board.has("VESTRA.JNL"));
}

TEST(StatsEndToEnd, ChartRunWritesTheSixFilesAtTheFrozenClock) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  prepareBoard(board);
  // This starts the real program as a separate process, so the results can be judged only by its
  // exit status, its output and the files it leaves.
  auto result = testkit::runVestraAt({"G"}, board.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  expectRolledCounters(board);
  expectCharts(board, "de");
  EXPECT_FALSE(board.has("VESTRA.ERR"));
}

TEST(StatsEndToEnd, SecondChartRunReplacesTheFiles) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  BoardDir board;
  board.put("SYSTEM.LOG", kQuietLog);
  ASSERT_EQ(testkit::runVestraAt({"G"}, board.path()).exitStatus, 0);
  // Tonight's log again (the first run may have archived it), a day later on the counters.
  if (!board.has("SYSTEM.LOG")) board.put("SYSTEM.LOG", kQuietLog);
  // Any of this filler left behind in the new chart would break the equality below.
  board.put("LOGDWL.ASC", std::string(4000, 'z'));
  auto result = testkit::runVestraAt({"G"}, board.path(), {}, "2026-12-23 23:59:30");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::string expected = fixture("de-quiet/LOGDWL.ASC");
  // The expected chart is the quiet fixture with the first date it contains moved on by one day.
  // The fixture must contain that date: without it find returns npos and replace throws.
  expected.replace(expected.find("22.12.2026"), 10, "23.12.2026");
  EXPECT_EQ(board.get("LOGDWL.ASC"), expected);
  // Two quiet nights in a row shift zeros through zeros, so the history must still be ten zero
  // bytes.
  EXPECT_EQ(board.get("VESTRA.SU3"), std::string(10, '\0'));
}

}  // namespace
}  // namespace vestra
