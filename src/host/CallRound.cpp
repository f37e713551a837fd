#include "host/CallRound.h"

#include <algorithm>
#include <system_error>

namespace vestra::host {

CallRound::~CallRound() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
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
  std::uint64_t seen = 0;
  while (true) {
    started_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    runShare(lock);
  }
}

void CallRound::run(const std::vector<std::function<void()>>& calls) {
  if (calls.empty()) return;
  std::size_t wanted = std::min(calls.size() - 1, mostThreads_);
  while (threads_.size() < wanted) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the caller does the rest
    }
  }
  std::unique_lock lock(mutex_);
  calls_ = &calls;
  failures_.assign(calls.size(), nullptr);
  next_ = 0;
  running_ = 0;
  ++round_;
  started_.notify_all();
  runShare(lock);
  finished_.wait(lock, [&] { return running_ == 0; });
  calls_ = nullptr;
  for (const std::exception_ptr& failure : failures_) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace vestra::host
