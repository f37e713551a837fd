// What the next run makes of a night that a power cut or a failure stopped, for the inputs a
// board gives it: a log that grew, an English night, a log the board replaced, stray chart
// temporaries; and what is durable once the journal is gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/Dispatch.h"
#include "night/Night.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/TestHost.h"

namespace vestra::night {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::CallKind;
using testkit::snapshotWithoutErrorLog;
using testkit::TestHost;
using Snapshot = std::map<std::string, std::string>;

const char kMoreLines[] =
    "22.12. 23:59:10  *** Anruf auf Node 2\r\n"
    "22.12. 23:59:11  Anrufer: Karl Sommer aus Wernigerode, 9600 bps\r\n";

// The night board with last night's callers and the uploads' counter file as well.
void prepare(const BoardDir& board) {
  testkit::putNightBoard(board);
  board.put("VESTRA.WHO", "yesterday's callers\r\n");
  board.put("VESTRA.SU1", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
}

using Night = testkit::RecordedNight;

Night goodNight(const std::string& words) {
  return testkit::recordNight(prepare, words);
}

// The board as a power cut at call `at` leaves it (at beyond the night: a cut after it).
void stopNightAt(const BoardDir& board, const std::string& words, int at,
                 const std::function<void(TestHost&)>& setUp = {},
                 TestHost::Names names = TestHost::Names::asLastSynced) {
  testkit::stopNightAt(board, prepare, words, at, setUp, names);
}

void recover(const BoardDir& board) {
  testkit::recoverBoard(board.path());
}

// Counter files and charts are on the disk before the journal that could write them again is
// gone: a cut at any call from the rename on, even after the run, leaves the whole night, or
// none of it while the rename itself is not yet on the disk.
TEST(Recovery, ACutAnywhereAfterTheRenameLeavesTheWholeNightCountersIncluded) {
  const std::string words = "U W G ARCH\\";
  Night good = goodNight(words);
  int calls = static_cast<int>(good.calls.size());
  ASSERT_NE(good.after.at("VESTRA.SU2"), good.before.at("VESTRA.SU2"));
  // Names as last synced, or as the run left them: a file system may write a directory
  // (the journal's removal) before the data of the files it names.
  for (auto names : {TestHost::Names::asLastSynced, TestHost::Names::asLeft})
    for (int at = good.callOf(CallKind::rename, "SYSTEM.LOG") + 1; at <= calls + 1; ++at) {
      SCOPED_TRACE("stopped at call " + std::to_string(at) +
                   (names == TestHost::Names::asLeft ? ", names as left" : ""));
      BoardDir board;
      stopNightAt(board, words, at, {}, names);
      recover(board);
      Snapshot got = snapshotWithoutErrorLog(board.path());
      const Snapshot& expected = got.count("SYSTEM.LOG") ? good.before : good.after;
      for (const char* counter : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
        EXPECT_EQ(got.count(counter) ? got.at(counter) : "none",
                  expected.count(counter) ? expected.at(counter) : "none")
            << counter;
      }
      EXPECT_EQ(got, expected);
    }
}

// A night that fails before its commit takes its lines back; once its journal is gone, a
// power cut must not bring them back.
TEST(Recovery, ListsCutBackByAFailedNightStayCutBackAfterAPowerCut) {
  const std::string words = "U W G ARCH\\";
  auto failing = [](TestHost& host) { host.failCallOn(CallKind::rename, "SYSTEM.LOG", 1, EIO); };
  BoardDir ran;
  prepare(ran);
  Snapshot before = snapshotWithoutErrorLog(ran.path());
  int calls = 0;
  int rename = 0;
  {
    TestHost host(ran.path());
    failing(host);
    EXPECT_EQ(app::run(host, words), app::kExitError);
    calls = host.totalCalls();
    for (int i = 0; i < calls && !rename; ++i) {
      if (host.callLog()[i].kind == CallKind::rename) rename = i + 1;
    }
  }
  ASSERT_GT(rename, 0);
  EXPECT_EQ(snapshotWithoutErrorLog(ran.path()), before);
  for (auto names : {TestHost::Names::asLastSynced, TestHost::Names::asLeft})
    for (int at = rename + 1; at <= calls + 1; ++at) {
      SCOPED_TRACE("stopped at call " + std::to_string(at) +
                   (names == TestHost::Names::asLeft ? ", names as left" : ""));
      BoardDir board;
      stopNightAt(board, words, at, failing, names);
      recover(board);
      EXPECT_EQ(snapshotWithoutErrorLog(board.path()), before);
    }
}

// The board went on writing its log after the night had begun: the night is taken back, and
// the next night counts every line once.
TEST(Recovery, ALogThatGrewAfterTheNightBeganIsStillTheNightsLog) {
  const std::string words = "U W G ARCH\\";
  Night good = goodNight(words);
  for (CallKind kind : {CallKind::write, CallKind::rename}) {
    // At the journal's opening being written, and just before the commit's rename.
    int at = kind == CallKind::rename ? good.callOf(kind, "SYSTEM.LOG")
                                      : good.callOf(kind, "VESTRA.UPL");
    SCOPED_TRACE("stopped at call " + std::to_string(at));
    BoardDir board;
    stopNightAt(board, words, at);
    ASSERT_TRUE(board.has("VESTRA.JNL"));
    {
      std::ofstream log(board.file("SYSTEM.LOG"), std::ios::app | std::ios::binary);
      log << kMoreLines;
    }
    recover(board);
    Snapshot expected = good.before;
    expected["SYSTEM.LOG"] = std::string(testkit::kFirstCallLog) + kMoreLines;
    EXPECT_EQ(snapshotWithoutErrorLog(board.path()), expected) << "taken back, not rolled on";
  }
}

// A night stopped before its commit part was written, its lines on the disk all the same
// (a disk writes what it likes when), and the board replaced its log: nothing of the night was
// committed, so its lines go, whatever the log is now.
TEST(Recovery, ANightThatNeverCommittedIsTakenBackWhenTheLogWasReplaced) {
  const std::string words = "U W G ARCH\\";
  Night good = goodNight(words);
  int commitPart = 0;
  for (std::size_t i = 0, opens = 0; i < good.calls.size() && !commitPart; ++i) {
    // The journal is written as VESTRA.JN$ first: its first open by this name is the commit's.
    bool opened = good.calls[i].kind == CallKind::open && good.calls[i].subject == "VESTRA.JNL";
    if (opened && ++opens == 1) commitPart = static_cast<int>(i) + 1;
  }
  ASSERT_GT(commitPart, 0);
  BoardDir board;
  stopNightAt(board, words, commitPart);
  ASSERT_TRUE(board.has("VESTRA.JNL"));
  for (const char* list : {"VESTRA.UPL", "VESTRA.WHO"}) board.put(list, good.after.at(list));
  fs::remove(board.file("SYSTEM.LOG"));
  board.put("SYSTEM.LOG", kMoreLines);
  recover(board);
  Snapshot expected = good.before;
  expected["SYSTEM.LOG"] = kMoreLines;
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), expected);
}

// With E the charts a recovery writes are the English ones the night would have written.
TEST(Recovery, AStoppedEnglishNightGetsItsEnglishCharts) {
  const std::string words = "U W G E ARCH\\";
  Night good = goodNight(words);
  ASSERT_NE(good.after.at("LOGCAL.ANS"), goodNight("U W G ARCH\\").after.at("LOGCAL.ANS"));
  BoardDir board;
  stopNightAt(board, words, good.callOf(CallKind::open, "LOGCAL.AN$"));
  ASSERT_FALSE(board.has("SYSTEM.LOG"));
  ASSERT_TRUE(board.has("VESTRA.JNL"));
  recover(board);
  Snapshot got = snapshotWithoutErrorLog(board.path());
  for (const char* chart : {"LOGCAL.ANS", "LOGCAL.ASC", "LOGUPL.ANS", "LOGDWL.ASC"}) {
    EXPECT_EQ(got[chart], good.after.at(chart)) << chart;
  }
}

// Even by a night that writes no charts.
TEST(Recovery, ChartTemporariesOfAStoppedRunAreRemovedEvenWithoutAJournal) {
  const std::string words = "U W ARCH\\";
  Night good = goodNight(words);
  BoardDir board;
  prepare(board);
  board.put("LOGCAL.AN$", "half a ch");
  board.put("LOGDWL.AS$", "");
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, words), app::kExitOk);
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.after);
}

// A recovery that fails on a full disk while it writes the charts records its failure, and
// the charts it had begun, closed after the record, cannot cost the record by failing to close;
// the journal stays, and the next run finishes the night.
TEST(Recovery, AFailedRecoveryIsRecordedBeforeTheChartsItBeganAreClosed) {
  const std::string words = "U W G ARCH\\";
  Night good = goodNight(words);
  BoardDir board;
  stopNightAt(board, words, good.callOf(CallKind::open, "LOGCAL.AN$"));
  ASSERT_TRUE(board.has("VESTRA.JNL"));
  const std::string errorLog = board.has("VESTRA.ERR") ? board.get("VESTRA.ERR") : "";
  {
    TestHost host(board.path());
    host.failCallOn(CallKind::write, "LOGCAL.AN$", 1, ENOSPC);
    host.failCallOn(CallKind::close, "LOGUPL.AN$", 1, EIO);
    EXPECT_EQ(app::run(host, words), app::kExitError);
    EXPECT_EQ(board.get("VESTRA.ERR"),
              errorLog + testkit::errorRecord(TestHost::errorNumberOf(ENOSPC)));
    EXPECT_NE(host.diagnostics.find("close LOGUPL.AN$"), std::string::npos) << host.diagnostics;
    EXPECT_TRUE(board.has("VESTRA.JNL"));
  }
  recover(board);
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.after);
}

// A count that does not fit, and a failure after the commit: the night is finished and its
// journal removed; the next run is not told to settle anything.
TEST(FailedNight, AnOverflowOnTheErrorPathDoesNotSayTheJournalStays) {
  BoardDir board;
  prepare(board);
  board.put("SYSTEM.LOG", testkit::uncountableLog());
  TestHost host(board.path());
  host.archiver = [](const host::ArchiverCall&) { return testkit::archiverExit(1); };
  host.failCallOn(CallKind::write, "VESTRA.ERR", 1, ENOSPC);  // the notice of the zip not done
  EXPECT_EQ(app::run(host, "W Z"), app::kExitError);
  EXPECT_FALSE(board.has("VESTRA.JNL"));
  EXPECT_EQ(host.diagnostics.find("stays"), std::string::npos) << host.diagnostics;
  EXPECT_EQ(board.get("VESTRA.SU2"), std::string("\6\0\7\0\10\0\11\0\12\0\xAA", 11));
}

}  // namespace
}  // namespace vestra::night
