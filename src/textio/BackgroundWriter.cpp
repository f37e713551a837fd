#include "textio/BackgroundWriter.h"

#include <algorithm>

#include "core/RunError.h"

namespace vestra::textio {
namespace {

// Buffers in the queue before a new one waits: enough to keep the host busy, few enough to
// keep the night's memory small.
constexpr std::size_t kQueued = 4;

}  // namespace

BackgroundWriter::BackgroundWriter(host::Host& host, unsigned threads) : host_(host) {
  threads = std::clamp(threads, 1u, kMostThreads);
  for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BackgroundWriter::raiseFailure(std::unique_lock<std::mutex>& lock) {
  if (!failure_) return;
  std::exception_ptr failure = failure_;
  lock.unlock();
  std::rethrow_exception(failure);
}

host::PageMemory BackgroundWriter::write(host::FileHandle file, const std::string& name,
                                         host::PageMemory memory, std::size_t offset,
                                         std::size_t size, bool startWriteBack) {
  std::unique_lock lock(mutex_);
  progressed_.wait(lock, [&] { return failure_ || queue_.size() < kQueued; });
  raiseFailure(lock);
  std::size_t capacity = memory.size();
  queue_.push_back(Job{file, name, std::move(memory), offset, size, startWriteBack});
  // A thread that is writing takes the job when it is done, and the one writing this file
  // takes it next: only for another file is an idle one woken.
  bool wake = idle_ > 0 && !beingWritten(file);
  host::PageMemory reused;
  for (auto spare = spare_.begin(); spare != spare_.end(); ++spare) {
    if (spare->size() >= capacity) {
      reused = std::move(*spare);
      spare_.erase(spare);
      break;
    }
  }
  // Woken once the lock is free: a thread woken under it would only wait for it (the same
  // everywhere here).
  lock.unlock();
  if (wake) queued_.notify_one();
  return reused.size() > 0 ? std::move(reused) : host::PageMemory(capacity);
}

void BackgroundWriter::drain() {
  std::unique_lock lock(mutex_);
  progressed_.wait(lock, [&] { return failure_ || (queue_.empty() && writing_.empty()); });
  raiseFailure(lock);
}

void BackgroundWriter::abandon() {
  std::unique_lock lock(mutex_);
  queue_.clear();
  progressed_.wait(lock, [&] { return writing_.empty(); });
  failure_ = nullptr;
}

bool BackgroundWriter::beingWritten(host::FileHandle file) const {
  return std::find(writing_.begin(), writing_.end(), file) != writing_.end();
}

std::deque<BackgroundWriter::Job>::iterator BackgroundWriter::nextFree() {
  return std::find_if(queue_.begin(), queue_.end(),
                      [&](const Job& job) { return !beingWritten(job.file); });
}

void BackgroundWriter::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    auto next = queue_.end();
    ++idle_;
    queued_.wait(lock, [&] {
      if (stopping_) return true;
      next = failure_ ? queue_.end() : nextFree();
      return next != queue_.end();
    });
    --idle_;
    if (stopping_) return;
    Job job = std::move(*next);
    queue_.erase(next);
    writing_.push_back(job.file);
    // A job of another file may have waited behind this one.
    bool wake = idle_ > 0 && nextFree() != queue_.end();
    lock.unlock();
    if (wake) queued_.notify_one();
    std::exception_ptr failure;
    try {
      host_.write(job.file, std::string_view(job.memory.data() + job.offset, job.size));
      // A night that writes this much goes to the disk while it scans, not all at its
      // commit.
      if (job.startWriteBack) host_.startWriteBack(job.file);
    } catch (const core::RunError& e) {
      failure = std::make_exception_ptr(e.at("write " + job.name));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    writing_.erase(std::find(writing_.begin(), writing_.end(), job.file));
    if (failure) {
      // The first failure is the night's: another thread's write may fail after it.
      if (!failure_) failure_ = failure;
      queue_.clear();  // no write starts after a failed one
    } else if (spare_.size() < kQueued) {
      spare_.push_back(std::move(job.memory));
    }
    lock.unlock();
    progressed_.notify_one();
    lock.lock();
  }
}

}  // namespace vestra::textio
