// Fails every host call of a whole run in turn, and stops the machine at every call of it,
// and checks the night's promise each time: once the next run has settled what was left, the
// board is exactly as before the night or exactly as one complete night leaves it, never a
// mix and never a torn line. A failed run records its error once and ends with status 1.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/Dispatch.h"
#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/TestHost.h"

namespace vestra::app {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::errorRecord;
using testkit::TestHost;

using Snapshot = std::map<std::string, std::string>;
using Setup = std::function<void(const BoardDir&)>;

enum class Stop { none, failure, crash };

struct Outcome {
  int status = 0;
  Snapshot before;
  Snapshot after;  // once the next run has settled what the run left
  std::vector<testkit::CallRecord> calls;
};

Outcome runWith(const Setup& setup, const std::string& words, Stop stop, int at) {
  BoardDir board;
  setup(board);
  Outcome outcome;
  outcome.before = testkit::snapshot(board.path());
  {
    TestHost host(board.path());
    host.archiver = [](const host::ArchiverCall&) { return testkit::archiverExit(std::nullopt); };
    if (stop == Stop::failure) host.failNthCall(at);
    if (stop == Stop::crash) host.crashAtCall(at);
    try {
      outcome.status = run(host, words);
    } catch (const testkit::SimulatedCrash&) {
      outcome.status = -1;
    }
    if (host.crashed()) host.dropUnsyncedData();
    outcome.calls = host.callLog();
  }
  testkit::recoverBoard(board.path());
  outcome.after = testkit::snapshot(board.path());
  return outcome;
}

Snapshot withoutErrorLog(Snapshot snapshot) {
  snapshot.erase("VESTRA.ERR");
  return snapshot;
}

// The board but its error log is as before the night or as the good night left it.
void expectOneNightOrNone(const Outcome& outcome, const Outcome& good) {
  Snapshot after = withoutErrorLog(outcome.after);
  Snapshot before = withoutErrorLog(outcome.before);
  // A probe that failed may leave the empty SYSTEM.LOG it created for a missing one.
  if (!before.count("SYSTEM.LOG") && after.count("SYSTEM.LOG") && after["SYSTEM.LOG"].empty()) {
    after.erase("SYSTEM.LOG");
  }
  Snapshot night = withoutErrorLog(good.after);
  if (after == before || after == night) return;
  // Only the names that the night changes can tell the two apart.
  std::string asBefore, asNight, neither;
  auto state = [](const Snapshot& s, const std::string& name) {
    return s.count(name) ? s.at(name) : std::string("<absent>");
  };
  std::map<std::string, int> names;
  for (const Snapshot* s : {&after, &before, &night}) {
    for (const auto& entry : *s) names[entry.first] = 0;
  }
  for (const auto& [name, unused] : names) {
    std::string now = state(after, name);
    if (state(before, name) == state(night, name)) {
      if (now != state(before, name)) neither += " " + name;
    } else if (now == state(before, name)) {
      asBefore += " " + name;
    } else if (now == state(night, name)) {
      asNight += " " + name;
    } else {
      neither += " " + name;
    }
  }
  ADD_FAILURE() << "a mix of no night and one night; as before:" << asBefore
                << "; as the night left it:" << asNight << "; neither:" << neither;
}

std::string errorLogOf(const Snapshot& snapshot) {
  return snapshot.count("VESTRA.ERR") ? snapshot.at("VESTRA.ERR") : "";
}

void sweep(const Setup& setup, const std::string& words) {
  const Outcome good = runWith(setup, words, Stop::none, 0);
  ASSERT_GT(good.calls.size(), 0u);
  ::testing::Test::RecordProperty("calls_swept", static_cast<int>(good.calls.size()));
  const std::string oldLog = errorLogOf(good.before);
  // A notice of the good run (missing log, log not zipped) may stand before the record.
  const std::string notice = errorLogOf(good.after).substr(oldLog.size());

  for (std::size_t k = 1; k <= good.calls.size(); ++k) {
    const testkit::CallRecord& call = good.calls[k - 1];
    SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(good.calls.size()) + ": " +
                 testkit::callKindName(call.kind) + " " + call.subject);

    Outcome failed = runWith(setup, words, Stop::failure, static_cast<int>(k));
    if (call.kind == CallKind::screen) {
      // A screen or a diagnostic that cannot be written is no failure.
      EXPECT_EQ(failed.status, good.status);
      EXPECT_EQ(failed.after, good.after);
    } else {
      EXPECT_EQ(failed.status, kExitError);
      expectOneNightOrNone(failed, good);
      std::string log = errorLogOf(failed.after);
      ASSERT_EQ(log.substr(0, oldLog.size()), oldLog) << "the error log only grows";
      std::string added = log.substr(oldLog.size());
      std::string record = errorRecord(TestHost::errorNumberOf(TestHost::usualFailure(call.kind)));
      bool noticeRewritten = call.subject == "VESTRA.ERR" && call.kind != CallKind::close;
      if (noticeRewritten) {
        EXPECT_EQ(added, notice) << "the error path writes the notice again";
      } else {
        EXPECT_TRUE(added == record || added == notice + record) << "added: " << added;
      }
    }
    EXPECT_FALSE(failed.after.count("VESTRA.JNL")) << "settled by the next run";

    Outcome crashed = runWith(setup, words, Stop::crash, static_cast<int>(k));
    expectOneNightOrNone(crashed, good);
    std::string log = errorLogOf(crashed.after);
    EXPECT_EQ(log.substr(0, oldLog.size()), oldLog) << "the error log only grows";
    EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << "whole lines only";
    EXPECT_FALSE(crashed.after.count("VESTRA.JNL")) << "settled by the next run";
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(FaultSweep, FullNight) {
  sweep(testkit::putExampleBoard, "U D W Z G ARCH/");
}

TEST(FaultSweep, IntoTheArchiveDirectory) {
  sweep(testkit::putExampleBoard, "U D W G ARCH/");
}

TEST(FaultSweep, NoWords) {
  sweep(testkit::putExampleBoard, "");
}

// A night that writes a lot: the log read ahead by threads, the lists handed to the
// background writer. The machine stops at every third call, whichever thread makes it.
TEST(FaultSweep, ALargeNightStoppedAnywhere) {
  auto largeBoard = [](const BoardDir& board) {
    testkit::putExampleBoard(board);
    std::string log;
    for (int session = 0; session < 12000; ++session) {
      log +=
          "22.12. 00:29:31  *** Anruf auf Node 1\r\n"
          "22.12. 00:29:32  Anrufer: Nummer " +
          std::to_string(session) +
          " aus Quelte, 16800 bps\r\n"
          "22.12. 00:31:11  Upload: GAMES12.ZIP 1234 Bytes\r\n"
          "22.12. 00:56:16  Download: HILFE.TXT 5 Bytes\r\n";
    }
    board.put("SYSTEM.LOG", log);
  };
  const std::string words = "U D W G ARCH/";
  const Outcome good = runWith(largeBoard, words, Stop::none, 0);
  ASSERT_EQ(good.status, kExitOk);
  for (std::size_t k = 1; k <= good.calls.size(); k += 3) {
    SCOPED_TRACE("stopped at call " + std::to_string(k));
    Outcome crashed = runWith(largeBoard, words, Stop::crash, static_cast<int>(k));
    expectOneNightOrNone(crashed, good);
    EXPECT_FALSE(crashed.after.count("VESTRA.JNL"));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(FaultSweep, MissingLogEnd) {
  sweep([](const BoardDir& board) { board.put("VESTRA.ERR", "old\r\n"); }, "U W G");
}

}  // namespace
}  // namespace vestra::app
