#include "host/CallRound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vestra::host {
namespace {

// Calls that each wait until all of them have started: a round that ran them one after
// another would never see them all at once.
class Meeting {
 public:
  explicit Meeting(std::size_t expected) : expected_(expected) {}
  // True when everyone came within the time.
  bool arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= expected_; });
  }

 private:
  std::size_t expected_;
  std::size_t arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST(CallRound, HasEveryCallOfARoundInFlightAtOnceAndRunsRoundAfterRound) {
  CallRound round(8);
  for (std::size_t size : {9u, 2u, 5u}) {
    Meeting meeting(size);
    std::atomic<std::size_t> met{0};
    std::vector<std::function<void()>> calls(size, [&] { met += meeting.arrive(); });
    round.run(calls);
    EXPECT_EQ(met.load(), size) << "a round of " << size;
  }
}

TEST(CallRound, ThreadsStartedAheadMeetTheNextRoundAndMayBeStoppedWhileStarting) {
  // Ended while its threads are still coming up: nothing hangs, nothing is left running.
  for (int i = 0; i < 20; ++i) {
    CallRound round(8);
    round.startThreads();
  }
  CallRound round(8);
  round.startThreads();
  round.startThreads();  // once is enough; a second call starts nothing more
  Meeting meeting(9);
  std::atomic<std::size_t> met{0};
  std::vector<std::function<void()>> calls(9, [&] { met += meeting.arrive(); });
  round.run(calls);
  EXPECT_EQ(met.load(), 9u);
}

TEST(CallRound, RunsEveryCallAndThenThrowsTheFirstFailureInTheirOrder) {
  for (std::size_t threads : {0u, 1u, 4u}) {
    CallRound round(threads);
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> calls;
    for (int i = 0; i < 6; ++i) {
      calls.emplace_back([&ran, i] {
        // The later failure comes first in time.
        if (i == 4) throw std::runtime_error("four");
        if (i == 2) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          ++ran;
          throw std::runtime_error("two");
        }
        ++ran;
      });
    }
    try {
      round.run(calls);
      ADD_FAILURE() << "no failure with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "two") << threads << " threads";
    }
    EXPECT_EQ(ran.load(), 5) << "every call ran, with " << threads << " threads";
    // The round after a failed one starts clean.
    ran = 0;
    round.run({[&] { ++ran; }, [&] { ++ran; }});
    EXPECT_EQ(ran.load(), 2);
  }
}

// A started round runs while the caller goes on, and finish() hands back its first failure;
// with no thread to leave it to, finish() runs it. A round after it starts clean.
TEST(CallRound, AStartedRoundRunsBesideTheCallerAndFinishesWithItsFailure) {
  for (std::size_t threads : {0u, 1u, 3u}) {
    CallRound round(threads);
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false;
    bool callerWent = false;
    std::atomic<int> ran{0};
    round.start({[&] {
                   std::unique_lock lock(mutex);
                   firstStarted = true;
                   changed.notify_all();
                   changed.wait_for(lock, std::chrono::seconds(10), [&] { return callerWent; });
                   ++ran;
                 },
                 [&] {
                   ++ran;
                   throw std::runtime_error("second");
                 }});
    bool beside = false;
    {
      std::unique_lock lock(mutex);
      beside = changed.wait_for(lock, std::chrono::seconds(threads > 0 ? 10 : 0),
                                [&] { return firstStarted; });
      callerWent = true;
    }
    changed.notify_all();
    EXPECT_EQ(beside, threads > 0) << threads << " threads";
    try {
      round.finish();
      ADD_FAILURE() << "no failure with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "second");
    }
    EXPECT_EQ(ran.load(), 2) << threads << " threads";
    round.finish();  // nothing is left to finish
    EXPECT_EQ(ran.load(), 2);
    round.run({[&] { ++ran; }, [&] { ++ran; }});
    EXPECT_EQ(ran.load(), 4);
  }
}

TEST(CallRound, WithoutThreadsRunsTheCallsInOrderOnTheCallersThread) {
  CallRound round(0);
  std::string order;
  std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  std::vector<std::function<void()>> calls;
  for (char c : std::string("abc")) {
    calls.emplace_back([&, c] {
      order += c;
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
  }
  round.run(calls);
  round.run({});
  EXPECT_EQ(order, "abc");
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace vestra::host
