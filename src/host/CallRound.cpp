#include "host/CallRound.h"

#include <system_error>

namespace vestra::host {

CallRound::~CallRound() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  // The first thread starts no other once it has seen the stop.
  if (first_.joinable()) first_.join();
  for (std::thread& thread : threads_) thread.join();
}

void CallRound::startThreads() {
  if (first_.joinable() || mostThreads_ == 0) return;
  try {
    first_ = std::thread([this] {
      startOthers();
      work();
    });
  } catch (const std::system_error&) {
    // None then: the caller runs every call itself.
  }
}

void CallRound::startOthers() {
  // Only this thread adds to threads_, and the destructor reads it once this one is joined.
  for (std::size_t count = 1; count < mostThreads_; ++count) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      return;  // fewer threads (nothing may escape this one): the caller does the rest
    }
  }
}

void CallRound::runShare(std::unique_lock<std::mutex>& lock) {
  while (calls_ != nullptr && next_ < calls_->size()) {
    std::size_t at = next_++;
    ++running_;
    const std::function<void()>& call = (*calls_)[at];
    lock.unlock();
    std::exception_ptr failure;
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failures_[at] = failure;
    if (--running_ == 0 && next_ == calls_->size()) finished_.notify_all();
  }
}

void CallRound::work() {
  std::unique_lock lock(mutex_);
  // A thread that comes up during a round takes its part in it.
  std::uint64_t seen = 0;
  while (true) {
    started_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    runShare(lock);
  }
}

void CallRound::hand(const std::vector<std::function<void()>>& calls) {
  std::unique_lock lock(mutex_);
  calls_ = &calls;
  failures_.assign(calls.size(), nullptr);
  next_ = 0;
  running_ = 0;
  ++round_;
  lock.unlock();
  // Woken outside the lock, the threads find it free.
  started_.notify_all();
}

void CallRound::join() {
  std::unique_lock lock(mutex_);
  runShare(lock);
  finished_.wait(lock, [&] { return running_ == 0; });
  calls_ = nullptr;
  for (const std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(failure);
  }
}

void CallRound::run(const std::vector<std::function<void()>>& calls) {
  if (calls.empty()) return;
  // One call needs nobody's help, nor the hand-over.
  if (calls.size() == 1) return calls.front()();
  startThreads();
  hand(calls);
  join();
}

void CallRound::start(std::vector<std::function<void()>> calls) {
  startThreads();
  startedCalls_ = std::move(calls);
  // With no thread to leave them to, finish() runs them.
  handed_ = !startedCalls_.empty() && first_.joinable();
  if (handed_) hand(startedCalls_);
}

void CallRound::finish() {
  if (handed_) {
    handed_ = false;
    // The threads read the calls until join() returns, with or without a failure.
    struct Forget {
      std::vector<std::function<void()>>& calls;
      ~Forget() { calls.clear(); }
    } forget{startedCalls_};
    return join();
  }
  std::vector<std::function<void()>> calls = std::move(startedCalls_);
  startedCalls_.clear();
  run(calls);
}

}  // namespace vestra::host
