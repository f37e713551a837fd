// The night's protocol through the test host: what the next run does with a night a stopped
// run left, and what a failed run leaves.
#include "night/Night.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/Dispatch.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/TestHost.h"

namespace vestra::night {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::CallKind;
using testkit::kFirstCallLog;
using testkit::putNightBoard;
using testkit::recoverBoard;
using testkit::snapshotWithoutErrorLog;
using testkit::TestHost;
using GoodNight = testkit::RecordedNight;
using Snapshot = std::map<std::string, std::string>;

const char kWords[] = "U D W G ARCH\\";

GoodNight goodNight() {
  return testkit::recordNight(putNightBoard, kWords);
}

// The board as a power cut at call `at` of the night leaves it.
void stopNightAt(const BoardDir& board, int at) {
  EXPECT_TRUE(testkit::stopNightAt(board, putNightBoard, kWords, at)) << "the night ended first";
}

TEST(Recovery, ANightStoppedBeforeItsRenameIsTakenBack) {
  GoodNight good = goodNight();
  BoardDir board;
  stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG"));
  ASSERT_TRUE(board.has("VESTRA.JNL"));
  ASSERT_NE(board.get("VESTRA.UPL"), good.before.at("VESTRA.UPL")) << "the lines were durable";
  recoverBoard(board.path());
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.before);
}

TEST(Recovery, ANightStoppedAfterItsRenameIsFinished) {
  GoodNight good = goodNight();
  BoardDir board;
  stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG") + 3);  // once it is durable
  ASSERT_TRUE(board.has("VESTRA.JNL"));
  ASSERT_FALSE(board.has("SYSTEM.LOG"));
  recoverBoard(board.path());
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.after)
      << "counter files and charts included";
}

// The next run finishes the stopped night and then finds no log: that log was tonight's, so
// no night is missing and no notice says so.
TEST(Recovery, ARunThatFinishedAStoppedNightLeavesNoMissingLogNotice) {
  GoodNight good = goodNight();
  BoardDir board;
  stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG") + 3);  // once it is durable
  ASSERT_FALSE(board.has("SYSTEM.LOG"));
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, kWords), app::kExitOk);
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.after);
  EXPECT_FALSE(board.has("VESTRA.ERR")) << board.get("VESTRA.ERR");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_NE(host.diagnostics.find("vestra: no new log to process: the stopped night was finished "
                                  "and no new SYSTEM.LOG is waiting in " +
                                  board.path() + " (no notice in VESTRA.ERR)\n"),
            std::string::npos)
      << host.diagnostics;
  EXPECT_EQ(host.diagnostics.find("no log to process"), std::string::npos) << host.diagnostics;

  // Its dry run says the same, and removes nothing that is not there.
  BoardDir again;
  stopNightAt(again, good.callOf(CallKind::rename, "SYSTEM.LOG") + 3);
  TestHost dry(again.path());
  EXPECT_EQ(app::run(dry, std::string(kWords) + " --dry-run"), app::kExitOk);
  EXPECT_NE(dry.screen.find("the stopped night was finished"), std::string::npos) << dry.screen;
  EXPECT_EQ(dry.screen.find("would be removed"), std::string::npos) << dry.screen;
  EXPECT_EQ(dry.screen.find("fehlte"), std::string::npos) << dry.screen;
}

// Where a file system writes the directory before the data of the files it names, a power cut
// at any call of the night still leaves every chart whole: yesterday's or tonight's.
TEST(Night, NoChartIsEverSeenEmptyAfterAPowerCutAnywhere) {
  GoodNight good = goodNight();
  const int calls = static_cast<int>(good.calls.size());
  for (int at = good.callOf(CallKind::rename, "SYSTEM.LOG"); at <= calls; ++at) {
    SCOPED_TRACE("stopped at call " + std::to_string(at));
    BoardDir board;
    putNightBoard(board);
    {
      TestHost host(board.path());
      host.crashAtCall(at);
      EXPECT_THROW(app::run(host, kWords), testkit::SimulatedCrash);
      host.dropUnsyncedData(TestHost::Names::asLeft);
    }
    for (const char* chart :
         {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
      if (!board.has(chart)) {
        EXPECT_EQ(good.before.count(chart), 0u) << chart;
        continue;
      }
      const std::string bytes = board.get(chart);
      bool yesterdays = good.before.count(chart) && bytes == good.before.at(chart);
      EXPECT_TRUE(yesterdays || bytes == good.after.at(chart)) << chart << ": " << bytes.size();
    }
  }
}

// Every call of a recovery stopped in turn, then the recovery once more: the same result as
// one recovery alone.
void expectRecoveryCanBeStoppedAnywhere(int nightStoppedAt, const Snapshot& expected) {
  int calls = 0;
  {
    BoardDir board;
    stopNightAt(board, nightStoppedAt);
    TestHost host(board.path());
    recoverBoard(host);
    calls = host.totalCalls();
    ASSERT_EQ(snapshotWithoutErrorLog(board.path()), expected);
  }
  ASSERT_GT(calls, 3);
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("recovery stopped at call " + std::to_string(k));
    BoardDir board;
    stopNightAt(board, nightStoppedAt);
    {
      TestHost host(board.path());
      host.crashAtCall(k);
      EXPECT_THROW(recoverBoard(host), testkit::SimulatedCrash);
      host.dropUnsyncedData();
    }
    recoverBoard(board.path());
    EXPECT_EQ(snapshotWithoutErrorLog(board.path()), expected);
  }
}

TEST(Recovery, CanItselfBeStoppedAnywhereAndRunAgain) {
  GoodNight good = goodNight();
  expectRecoveryCanBeStoppedAnywhere(good.callOf(CallKind::rename, "SYSTEM.LOG"), good.before);
  expectRecoveryCanBeStoppedAnywhere(good.callOf(CallKind::open, "LOGCAL.AN$"), good.after);
}

TEST(Recovery, AnOpeningLeftUnderItsTemporaryNameWasNeverActedOn) {
  GoodNight good = goodNight();
  BoardDir board;
  putNightBoard(board);
  {
    // Killed, not a power cut: the name stays although its directory was not synced.
    TestHost host(board.path());
    host.crashAtCall(good.callOf(CallKind::rename, "VESTRA.JN$"));
    EXPECT_THROW(app::run(host, kWords), testkit::SimulatedCrash);
  }
  ASSERT_TRUE(board.has("VESTRA.JN$"));
  ASSERT_FALSE(board.has("VESTRA.JNL"));
  board.put("VESTRA.UPL", "an operator's own edit\r\n");
  Snapshot left = snapshotWithoutErrorLog(board.path());
  left.erase("VESTRA.JN$");
  TestHost host(board.path());
  recoverBoard(host);
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), left);
}

void restore(const BoardDir& board, const Snapshot& files) {
  for (const auto& [name, content] : files) {
    if (content == "<dir>") {
      board.makeDirectory(name);
    } else {
      board.put(name, content);
    }
  }
}

// A real journal of a board stopped at its rename, or just after it, cut at every length and
// with every byte changed: the next run either stops and changes nothing, or (a commit part
// not yet recorded while SYSTEM.LOG still holds the night's log) takes the night back and runs
// it once. No list is ever doubled, cut below its size before the night, or zero-filled.
TEST(Recovery, ADamagedJournalIsNeverGuessedAt) {
  GoodNight good = goodNight();
  struct Case {
    const char* what;
    int afterRename;  // calls after the rename of SYSTEM.LOG
    bool logStays;
  };
  const Case cases[] = {{"stopped at its rename", 0, true}, {"stopped after its rename", 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Snapshot stopped;
    {
      BoardDir board;
      stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG") + c.afterRename);
      stopped = snapshotWithoutErrorLog(board.path());
    }
    ASSERT_EQ(stopped.count("SYSTEM.LOG"), c.logStays ? 1u : 0u);
    const std::string journal = stopped.at("VESTRA.JNL");
    const std::size_t opening = journal.find("commit\r\n");
    ASSERT_NE(opening, std::string::npos);
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t size = 0; size < journal.size(); ++size) {
      damaged.emplace_back("cut at " + std::to_string(size), journal.substr(0, size));
    }
    for (std::size_t at = 0; at < journal.size(); ++at) {
      std::string changed = journal;
      changed[at] = static_cast<char>(changed[at] ^ 0x04);
      damaged.emplace_back("byte " + std::to_string(at) + " changed", changed);
    }
    damaged.emplace_back("zeros", std::string(journal.size(), '\0'));
    int stops = 0;
    for (const auto& [what, bytes] : damaged) {
      SCOPED_TRACE(what);
      BoardDir board;
      restore(board, stopped);
      board.put("VESTRA.JNL", bytes);
      TestHost host(board.path());
      int status = app::run(host, kWords);
      Snapshot after = snapshotWithoutErrorLog(board.path());
      if (status == app::kExitError) {
        ++stops;
        Snapshot unchanged = stopped;
        unchanged["VESTRA.JNL"] = bytes;
        EXPECT_EQ(after, unchanged) << "a stop changes nothing";
        EXPECT_NE(host.diagnostics.find("VESTRA.JNL cannot be acted on"), std::string::npos)
            << host.diagnostics;
        EXPECT_FALSE(board.has("VESTRA.ERR"));
      } else if (!c.logStays) {
        // A journal that ends with its opening is taken back: a cut exactly there leaves each
        // list as it was before the night, never shorter.
        EXPECT_EQ(bytes.size(), opening);
        for (const char* list : {"VESTRA.UPL", "VESTRA.WHO", "VESTRA.DWL"}) {
          EXPECT_EQ(after.count(list), good.before.count(list)) << list;
          if (good.before.count(list)) {
            EXPECT_EQ(after.at(list), good.before.at(list)) << list;
          }
        }
      } else {
        // Only a commit part not yet recorded, with the night's log still there.
        EXPECT_GE(bytes.size(), opening);
        EXPECT_EQ(after, good.after) << host.diagnostics;
      }
    }
    EXPECT_GE(stops, static_cast<int>(opening) * 2) << "every damaged opening stops the run";
  }
}

TEST(Recovery, ARenameStoppedHalfWayIsFinished) {
  // A file system without no-replace renames links the new name first, then removes the old.
  GoodNight good = goodNight();
  BoardDir board;
  stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG"));
  fs::create_hard_link(board.file("SYSTEM.LOG"), board.file("ARCH/221226.LOG"));
  recoverBoard(board.path());
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.after);
}

// The dry run of the run after a half-done rename: it drops the log's second name as the
// recovery does, and does not take that name for a new log to process.
TEST(Recovery, TheDryRunAfterAHalfDoneRenameRemovesTheSecondNameOnly) {
  GoodNight good = goodNight();
  BoardDir board;
  stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG"));
  fs::create_hard_link(board.file("SYSTEM.LOG"), board.file("ARCH/221226.LOG"));
  Snapshot before = testkit::snapshot(board.path());
  TestHost dry(board.path());
  EXPECT_EQ(app::run(dry, std::string(kWords) + " --dry-run"), app::kExitOk);
  EXPECT_EQ(testkit::snapshot(board.path()), before);
  EXPECT_NE(dry.screen.find("  SYSTEM.LOG: would be removed\n"), std::string::npos) << dry.screen;
  EXPECT_EQ(dry.screen.find("would be renamed"), std::string::npos) << dry.screen;
  EXPECT_EQ(dry.screen.find("would get"), std::string::npos) << "no list gets a line";
  EXPECT_NE(dry.screen.find("the stopped night was finished"), std::string::npos) << dry.screen;
}

TEST(Recovery, ANewLogThatTookTheOldOnesNumberIsNotTheNightsLog) {
  // After PKZIP -M removed the archived log, a new SYSTEM.LOG may get its inode number.
  class SameNumber : public TestHost {
   public:
    using TestHost::TestHost;
    host::FileIdentity old;
    std::optional<host::FileIdentity> identify(const std::string& name) override {
      auto found = TestHost::identify(name);
      if (found && name == "SYSTEM.LOG")
        return host::FileIdentity{old.volume, old.fileLow, old.fileHigh, found->size};
      return found;
    }
  };
  GoodNight good = goodNight();
  BoardDir board;
  stopNightAt(board, good.callOf(CallKind::rename, "SYSTEM.LOG") + 3);  // once it is durable
  std::string newLog = std::string("23.12. 00:00:01  System gestartet\r\n") + kFirstCallLog;
  board.put("SYSTEM.LOG", newLog);
  SameNumber host(board.path());
  JournalReading journal = readJournalText(board.get("VESTRA.JNL"));
  ASSERT_EQ(journal.state, JournalState::committed);
  host.old = journal.journal.log;
  recoverBoard(host);
  Snapshot expected = good.after;
  expected["SYSTEM.LOG"] = newLog;
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), expected)
      << "the night was finished, not taken back";
}

TEST(Recovery, ADatedLogPkzipNeverTookIsToldOnceAsAZipNotDone) {
  // Stopped at PKZIP's start, or killed once the night had told of the zip not done itself
  // (a power cut would lose that unsynced line).
  struct Case {
    const char* what;
    bool pkzipFails;
  };
  const Case cases[] = {{"power cut as PKZIP was to start", false},
                        {"killed after the night told of it", true}};
  const std::string notice = "221226.LOG nicht gezippt am 12-22-2026 um 23:59:30\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto night = [&](const BoardDir& board, int crashAt) {
      putNightBoard(board);
      TestHost host(board.path());
      host.archiver = [&](const host::ArchiverCall&) {
        if (!c.pkzipFails) fs::remove(board.file("221226.LOG"));
        return testkit::archiverExit(c.pkzipFails ? 1 : 0);
      };
      if (crashAt) host.crashAtCall(crashAt);
      try {
        app::run(host, "U W Z ARCH\\");
      } catch (const testkit::SimulatedCrash&) {
        if (!c.pkzipFails) host.dropUnsyncedData();
      }
      return host.callLog();
    };
    BoardDir good;
    std::vector<testkit::CallRecord> calls = night(good, 0);
    int stopAt = 0;
    for (std::size_t i = 0; i < calls.size() && !stopAt; ++i) {
      bool spawn = calls[i].kind == CallKind::spawn;
      bool noticeClosed = calls[i].kind == CallKind::close && calls[i].subject == "VESTRA.ERR";
      if (c.pkzipFails ? noticeClosed : spawn)
        stopAt = static_cast<int>(i) + (c.pkzipFails ? 2 : 1);
    }
    ASSERT_GT(stopAt, 0);
    BoardDir board;
    night(board, stopAt);
    ASSERT_TRUE(board.has("VESTRA.JNL"));
    ASSERT_TRUE(board.has("221226.LOG"));
    TestHost host(board.path());
    EXPECT_EQ(app::run(host, "U W Z ARCH\\"), app::kExitOk);  // no log tonight: a notice
    std::string errors = board.get("VESTRA.ERR");
    EXPECT_EQ(errors.substr(0, notice.size()), notice) << errors;
    EXPECT_EQ(errors.find("nicht gezippt", notice.size()), std::string::npos) << errors;
    EXPECT_NE(
        host.diagnostics.find("221226.LOG not zipped: the run that was to zip it was stopped"),
        std::string::npos)
        << host.diagnostics;
    EXPECT_FALSE(board.has("VESTRA.JNL"));
  }
}

TEST(FailedNight, AListThatCannotBeCutBackLeavesTheJournalForTheNextRun) {
  GoodNight good = goodNight();
  BoardDir board;
  putNightBoard(board);
  {
    TestHost host(board.path());
    host.failCallOn(CallKind::rename, "SYSTEM.LOG", 1, EIO);
    host.failCall(CallKind::truncate, 1, EIO, testkit::Repeat::everyLater);
    EXPECT_EQ(app::run(host, kWords), app::kExitError);
    EXPECT_NE(host.diagnostics.find("VESTRA.JNL stays"), std::string::npos) << host.diagnostics;
  }
  EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(72));
  EXPECT_TRUE(board.has("VESTRA.JNL"));
  EXPECT_EQ(board.get("SYSTEM.LOG"), kFirstCallLog);

  TestHost next(board.path());
  EXPECT_EQ(app::run(next, kWords), app::kExitOk);
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), good.after) << "cut back, then the night once";
}

// A thread that cannot start (a process limit) throws std::system_error: the error path with
// a record, never std::terminate.
TEST(FailedNight, AnUnexpectedExceptionTakesTheErrorPathWith51) {
  class NoThreads : public TestHost {
   public:
    using TestHost::TestHost;
    host::FileHandle open(const std::string& name, host::OpenMode mode) override {
      if (name == "VESTRA.WHO") {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread");
      }
      return TestHost::open(name, mode);
    }
  };
  BoardDir board;
  putNightBoard(board);
  Snapshot before = snapshotWithoutErrorLog(board.path());
  NoThreads host(board.path());
  EXPECT_EQ(app::run(host, kWords), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(51));
  EXPECT_EQ(snapshotWithoutErrorLog(board.path()), before) << "taken back";
  EXPECT_NE(host.diagnostics.find("vestra: error 51"), std::string::npos) << host.diagnostics;
}

TEST(FailedNight, AChartThatFailsAgainOnTheErrorPathIsToldOnce) {
  BoardDir board;
  putNightBoard(board);
  TestHost host(board.path());
  host.failCallOn(CallKind::rename, "LOGCAL.AN$", 1, EIO, testkit::Repeat::everyLater);
  EXPECT_EQ(app::run(host, kWords), app::kExitError);
  const std::string line = "vestra: error 72 (disk-media error): rename LOGCAL.AN$";
  std::size_t first = host.diagnostics.find(line);
  ASSERT_NE(first, std::string::npos) << host.diagnostics;
  EXPECT_EQ(host.diagnostics.find(line, first + 1), std::string::npos) << host.diagnostics;
  EXPECT_NE(host.diagnostics.find("VESTRA.JNL stays: the next run finishes the night"),
            std::string::npos)
      << host.diagnostics;
}

TEST(FailedNight, ACountThatDoesNotFitCommitsTheNightAndRollsNothing) {
  BoardDir board;
  putNightBoard(board);
  const std::string log = testkit::uncountableLog();
  board.put("SYSTEM.LOG", log);
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, "W G"), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(6));
  EXPECT_EQ(board.get("221226.LOG"), log);
  EXPECT_EQ(board.get("VESTRA.SU2"), std::string("\6\0\7\0\10\0\11\0\12\0\xAA", 11));
  EXPECT_FALSE(board.has("VESTRA.SU1"));
  EXPECT_EQ(board.get("LOGCAL.ANS"), "yesterday's chart");
  EXPECT_FALSE(board.has("VESTRA.JNL"));
  EXPECT_NE(host.screen.find("UMBENANNT"), std::string::npos) << "the box, as before";

  // Stopped just before its journal went, the night is finished by the next run without a roll.
  int removal = 0;
  std::vector<testkit::CallRecord> calls = host.callLog();
  for (std::size_t i = 0; i < calls.size() && !removal; ++i) {
    if (calls[i].kind == CallKind::remove && calls[i].subject == "VESTRA.JNL") removal = int(i) + 1;
  }
  ASSERT_GT(removal, 0);
  BoardDir stopped;
  putNightBoard(stopped);
  stopped.put("SYSTEM.LOG", log);
  {
    TestHost first(stopped.path());
    first.crashAtCall(removal);
    EXPECT_THROW(app::run(first, "W G"), testkit::SimulatedCrash);
    first.dropUnsyncedData();
  }
  ASSERT_TRUE(stopped.has("VESTRA.JNL"));
  TestHost next(stopped.path());
  app::run(next, "W G");
  EXPECT_EQ(stopped.get("VESTRA.SU2"), std::string("\6\0\7\0\10\0\11\0\12\0\xAA", 11));
  EXPECT_EQ(stopped.get("LOGCAL.ANS"), "yesterday's chart");
  EXPECT_NE(next.diagnostics.find("counter files left as they were (a count did not fit)"),
            std::string::npos)
      << next.diagnostics;
}

TEST(Night, EachCounterFileIsOpenedOnceAndWrittenInOnePieceKeepingItsTail) {
  BoardDir board;
  putNightBoard(board);
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, ""), app::kExitOk);
  EXPECT_EQ(board.get("VESTRA.SU2"), std::string("\7\0\10\0\11\0\12\0\1\0\xAA", 11));
  int opens = 0;
  int writes = 0;
  for (const auto& call : host.callLog()) {
    if (call.subject != "VESTRA.SU2") continue;
    opens += call.kind == CallKind::open;
    writes += call.kind == CallKind::write;
  }
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(writes, 1);
}

TEST(Night, TheLockIsHeldForTheRunsWholeLife) {
  BoardDir board;
  putNightBoard(board);
  TestHost first(board.path());
  first.lockBoard();
  TestHost second(board.path());
  EXPECT_EQ(app::run(second, kWords), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(75));
  board.put("VESTRA.ERR", "");
  Snapshot untouched = snapshotWithoutErrorLog(board.path());
  BoardDir reference;
  putNightBoard(reference);
  EXPECT_EQ(untouched, snapshotWithoutErrorLog(reference.path())) << "nothing but the record";
  EXPECT_NE(second.diagnostics.find("another run of vestra holds it"), std::string::npos)
      << second.diagnostics;
}

}  // namespace
}  // namespace vestra::night
