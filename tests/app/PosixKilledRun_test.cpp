// Kills vestra at random moments of a night's work on a large log, then runs it once more, as
// the next night would: whatever moment it died, the board is then exactly as one complete
// night leaves it. No list line is doubled or lost, no counter is lost, the log is archived
// exactly once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"

namespace vestra {
namespace {

using testkit::BoardDir;
using testkit::putPastNightsBoard;
using Snapshot = std::map<std::string, std::string>;

const std::vector<std::string> kWords{"U", "D", "W", "G", "ARCH/"};

std::string largeLog() {
  std::string log;
  log.reserve(6 << 20);
  char line[160];
  // Small enough that no count passes what a counter file holds.
  for (int session = 0; session < 24000; ++session) {
    int h = (session / 60) % 24, m = session % 60;
    std::snprintf(line, sizeof line, "22.12. %02d:%02d:01  *** Anruf auf Node %d\r\n", h, m,
                  session % 4 + 1);
    log += line;
    std::snprintf(line, sizeof line, "22.12. %02d:%02d:02  Anrufer: Nummer %d aus Quelte, 9600\r\n",
                  h, m, session);
    log += line;
    for (int k = 0; k < session % 5; ++k) {
      std::snprintf(line, sizeof line, "22.12. %02d:%02d:%02d  %s: DATEI%04d.ZIP %d Bytes\r\n", h,
                    m, 10 + k, (session + k) % 3 ? "Download" : "Upload", k, session * 7);
      log += line;
    }
    log += "22.12. 00:00:59  Verbindung beendet\r\n";
  }
  return log;
}

pid_t start(const BoardDir& board) {
  return testkit::startVestra(kWords, board.path(), testkit::StandardDescriptors::nullDevice);
}

// Everything a night writes but the error log, which a night without a log adds a notice to.
Snapshot nightFiles(const BoardDir& board) {
  return testkit::snapshotWithoutErrorLog(board.path());
}

TEST(KilledRun, TheNextRunLeavesExactlyOneNightWhereverItDied) {
  if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
  const std::string log = largeLog();

  BoardDir reference;
  putPastNightsBoard(reference, log);
  auto good = testkit::runVestraAt(kWords, reference.path());
  ASSERT_EQ(good.exitStatus, 0) << good.errors;
  const Snapshot night = nightFiles(reference);
  ASSERT_FALSE(night.count("SYSTEM.LOG"));

  // The run's own length, started the way the trials start it: the shortest of three.
  long long full = 0;
  for (int i = 0; i < 3; ++i) {
    BoardDir timing;
    putPastNightsBoard(timing, log);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = start(timing);
    int status = 0;
    ::waitpid(pid, &status, 0);
    testkit::forgetFrozenClock(pid);
    long long took = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
    full = i == 0 ? took : std::min(full, took);
  }

  // Half the trials anywhere in the run, half in its last tenth, where the log is renamed and
  // the counter and chart files are written.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long long> anywhere(0, full * 11 / 10);
  std::uniform_int_distribution<long long> late(full * 9 / 10, full * 11 / 10);
  int finished = 0;
  int killedAfterTheCommit = 0;
  int killedBeforeIt = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    BoardDir board;
    putPastNightsBoard(board, log);
    pid_t pid = start(board);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(
        std::chrono::microseconds(trial % 2 == 0 ? anywhere(random) : late(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    testkit::forgetFrozenClock(pid);
    bool killed = !WIFEXITED(status);
    finished += killed ? 0 : 1;
    bool committed = killed && board.has("VESTRA.JNL") && !board.has("SYSTEM.LOG");
    if (killed && board.has("VESTRA.JNL")) {
      (board.has("SYSTEM.LOG") ? killedBeforeIt : killedAfterTheCommit) += 1;
    }

    auto next = testkit::runVestraAt(kWords, board.path());
    EXPECT_EQ(next.exitStatus, 0) << next.errors;
    EXPECT_EQ(nightFiles(board), night) << "exactly one night";
    // The next run finished tonight's night and found no log: no night was missed.
    if (committed) {
      EXPECT_FALSE(board.has("VESTRA.ERR")) << board.get("VESTRA.ERR");
      EXPECT_NE(next.errors.find("the stopped night was finished"), std::string::npos)
          << next.errors;
    }
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("finished_before_the_kill", finished);
  RecordProperty("killed_in_flight_before_the_commit", killedBeforeIt);
  RecordProperty("killed_in_flight_after_the_commit", killedAfterTheCommit);
}

}  // namespace
}  // namespace vestra
