// Fails every host call of a whole run in turn and checks that nothing is lost: the error is
// recorded once with the number of its failure, the run ends with status 1, and every file is
// either untouched, a whole-line prefix of what the good run leaves, or (counters) its old or
// new self.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/Run.h"
#include "host/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::app {
namespace {

using host::CallKind;
using testkit::BoardDir;
using testkit::TestHost;

using Snapshot = std::map<std::string, std::string>;

struct Outcome {
  int status;
  Snapshot before;
  Snapshot after;
  std::vector<testkit::CallRecord> calls;
  std::string screen;
};

using Setup = std::function<void(const BoardDir&)>;

Outcome runWithFault(const Setup& setup, const std::string& words, int failAt) {
  BoardDir board;
  setup(board);
  TestHost host(board.path());
  host.archiver = [](const host::ArchiverCall&) { return std::optional<int>{}; };
  if (failAt > 0) host.failNthCall(failAt);
  Outcome outcome;
  outcome.before = testkit::snapshot(board.path());
  outcome.status = run(host, words);
  outcome.after = testkit::snapshot(board.path());
  outcome.calls = host.callLog();
  outcome.screen = host.screen;
  return outcome;
}

bool isCounterFile(const std::string& name) {
  return name.rfind("VESTRA.SU", 0) == 0;
}

std::string errorRecord(int number) {
  return "RT - Fehler/Error Nr.  " + std::to_string(number) +
         "  in Zeile  0 !  12-22-2026 23:59:30\r\n";
}

// The index (from 0) of the first call in `calls` whose subject is `name`, or calls.size().
std::size_t firstTouch(const std::vector<testkit::CallRecord>& calls, const std::string& name) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].subject == name) return i;
  }
  return calls.size();
}

void sweep(const Setup& setup, const std::string& words) {
  const Outcome good = runWithFault(setup, words, 0);
  ASSERT_GT(good.calls.size(), 0u);
  ::testing::Test::RecordProperty("calls_swept", static_cast<int>(good.calls.size()));
  const std::size_t renameAt = [&] {
    for (std::size_t i = 0; i < good.calls.size(); ++i) {
      if (good.calls[i].kind == CallKind::rename) return i;
    }
    return good.calls.size();
  }();

  for (std::size_t k = 1; k <= good.calls.size(); ++k) {
    const testkit::CallRecord& call = good.calls[k - 1];
    SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(good.calls.size()) + ": " +
                 host::callKindName(call.kind) + " " + call.subject);
    Outcome failed = runWithFault(setup, words, static_cast<int>(k));
    if (::testing::Test::HasFatalFailure()) return;

    if (call.kind == CallKind::screen) {
      EXPECT_EQ(failed.status, good.status);
      EXPECT_EQ(failed.after, good.after);
      continue;
    }
    EXPECT_EQ(failed.status, kExitError);

    std::string oldLog = failed.before.count("VESTRA.ERR") ? failed.before.at("VESTRA.ERR") : "";
    std::string newLog = failed.after.count("VESTRA.ERR") ? failed.after.at("VESTRA.ERR") : "";
    ASSERT_EQ(newLog.substr(0, oldLog.size()), oldLog) << "the error log only grows";
    std::string added = newLog.substr(oldLog.size());
    std::string goodLog = good.after.count("VESTRA.ERR") ? good.after.at("VESTRA.ERR") : "";
    // A notice of the good run (missing log, log not zipped) may stand before the record.
    std::string notice = goodLog.substr(oldLog.size());
    std::string record = errorRecord(TestHost::errorNumberOf(TestHost::usualFailure(call.kind)));
    bool noticeRewritten = call.subject == "VESTRA.ERR" && call.kind != CallKind::close;
    if (noticeRewritten) {
      EXPECT_EQ(added, notice) << "the error path writes the notice again";
    } else {
      EXPECT_TRUE(added == record || added == notice + record) << "added: " << added;
    }

    for (const auto& [name, content] : failed.after) {
      if (name == "VESTRA.ERR") continue;
      SCOPED_TRACE(name);
      const std::string* initial = failed.before.count(name) ? &failed.before.at(name) : nullptr;
      const std::string* final = good.after.count(name) ? &good.after.at(name) : nullptr;
      if (initial != nullptr && content == *initial) continue;
      if (final != nullptr && content == *final) continue;
      // Created empty by the probe or a counter's read pass: an empty counter file reads as the
      // same all-zero history as a missing one.
      if ((name == "SYSTEM.LOG" || isCounterFile(name)) && initial == nullptr && content.empty()) {
        continue;
      }
      if (name == "SYSTEM.LOG" || isCounterFile(name)) {
        ADD_FAILURE() << "neither its old nor its new self";
        continue;
      }
      ASSERT_NE(final, nullptr) << "a file the good run does not leave";
      EXPECT_EQ(final->substr(0, content.size()), content) << "a prefix of the night's output";
      EXPECT_TRUE(content.empty() || content.ends_with("\r\n") ||
                  (initial != nullptr && content.size() == initial->size()))
          << "ends with a whole line";
    }
    for (const auto& [name, content] : failed.before) {
      if (failed.after.count(name)) continue;
      // Only the log may leave its place, and only by its rename.
      EXPECT_EQ(name, "SYSTEM.LOG") << "vanished: " << name;
      EXPECT_GT(k - 1, renameAt) << "the log left before its rename";
    }
    if (k - 1 < renameAt && failed.before.count("SYSTEM.LOG")) {
      EXPECT_EQ(failed.after.count("SYSTEM.LOG"), 1u) << "the log keeps its name";
    }
    for (const auto& [name, content] : failed.after) {
      if (failed.before.count(name) || name == "VESTRA.ERR" || name == "SYSTEM.LOG") continue;
      EXPECT_LT(firstTouch(good.calls, name), k) << name << " created before the run reached it";
    }
  }
}

const char kFixtureLog[] =
    "22.12. 00:01:05  System gestartet\r\n"
    "22.12. 00:29:31  *** Anruf auf Node 1\r\n"
    "22.12. 00:29:32  Anrufer: Ilse Vogt aus Thale, 16800 bps\r\n"
    "22.12. 00:30:20  Download: PKZ204G.EXE 806277 Bytes\r\n"
    "22.12. 00:31:11  Upload: GAMES12.ZIP 1234 Bytes\r\n"
    "22.12. 00:54:02  *** Anruf auf Node 1\r\n"
    "22.12. 00:54:03  Anrufer: Uwe Brandt aus Halberstadt\r\n"
    "22.12. 00:55:16  Upload: TOOLS.ARJ 99 Bytes\r\n"
    "22.12. 00:56:16  Download: HILFE.TXT 5 Bytes\r\n";

void fixtureBoard(const BoardDir& board) {
  board.put("SYSTEM.LOG", kFixtureLog);
  board.put("VESTRA.UPL", "yesterday's uploads\r\n");
  board.put("VESTRA.WHO", "yesterday's callers\r\n");
  board.put("VESTRA.ERR", "an old record\r\n");
  board.put("VESTRA.SU1", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
  board.put("VESTRA.SU2", std::string("\6\0\7\0\10\0\11\0\12\0", 10));
  board.put("LOGUPL.ANS", "yesterday's chart");
  board.makeDirectory("ARCH");
}

TEST(FaultSweep, FullNight) {
  sweep(fixtureBoard, "U D W Z G ARCH/");
}

TEST(FaultSweep, NoWords) {
  sweep(fixtureBoard, "");
}

TEST(FaultSweep, MissingLogEnd) {
  sweep([](const BoardDir& board) { board.put("VESTRA.ERR", "old\r\n"); }, "U W G");
}

}  // namespace
}  // namespace vestra::app
