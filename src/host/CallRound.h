// A few threads that run the calls of one round at the same time, for calls that wait on a
// device rather than on a processor (the syncs of a night): the caller takes its share as
// well, and the round ends when every call has returned.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vestra::host {

class CallRound {
 public:
  // At most `mostThreads` threads besides the caller's, kept from round to round.
  explicit CallRound(std::size_t mostThreads) : mostThreads_(mostThreads) {}
  ~CallRound();
  CallRound(const CallRound&) = delete;
  CallRound& operator=(const CallRound&) = delete;

  // Has the threads started, when they are not yet: the caller starts one, which starts the
  // others, so that a round soon after finds them waiting and the caller has paid for one.
  void startThreads();
  // Runs every call and returns once all have returned (a single one on the caller's thread,
  // straight away); the failure of the first call (in their order) that failed is thrown then. A
  // thread that is still starting joins the round when it is up; where none can be started, the
  // caller runs the calls one after another.
  void run(const std::vector<std::function<void()>>& calls);
  // The same round, left to the threads while the caller goes on; finish() takes what no
  // thread has taken yet, waits for the rest and throws as run() does. Where no thread can
  // be started, finish() runs the calls. One round at a time.
  void start(std::vector<std::function<void()>> calls);
  void finish();

 private:
  void startOthers();
  // Gives `calls` to the threads as the next round; join() takes the caller's share, waits
  // for the round's end and throws its first failure.
  void hand(const std::vector<std::function<void()>>& calls);
  void join();
  void work();
  // Takes and runs calls of the round until none is left. Called with the lock held.
  void runShare(std::unique_lock<std::mutex>& lock);

  std::size_t mostThreads_;
  std::thread first_;                 // started by the caller
  std::vector<std::thread> threads_;  // started by the first
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  const std::vector<std::function<void()>>* calls_ = nullptr;
  std::vector<std::function<void()>> startedCalls_;  // the round start() was given
  bool handed_ = false;                              // and left to the threads
  std::vector<std::exception_ptr> failures_;
  std::size_t next_ = 0;     // the round's first call nobody has taken
  std::size_t running_ = 0;  // calls taken that have not returned
  std::uint64_t round_ = 0;
  bool stopping_ = false;
};

}  // namespace vestra::host
