#include "textio/BackgroundWriter.h"

#include "core/RunError.h"

namespace vestra::textio {
namespace {

// Buffers in the queue before a new one waits: enough to keep the host busy, few enough to
// keep the night's memory small.
constexpr std::size_t kQueued = 4;

}  // namespace

BackgroundWriter::BackgroundWriter(host::Host& host) : host_(host) {
  thread_ = std::thread([this] { work(); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_one();
  thread_.join();
}

void BackgroundWriter::raiseFailure(std::unique_lock<std::mutex>& lock) {
  if (!failure_) return;
  std::exception_ptr failure = failure_;
  lock.unlock();
  std::rethrow_exception(failure);
}

host::PageMemory BackgroundWriter::write(host::FileHandle file, const std::string& name,
                                         host::PageMemory memory, std::size_t offset,
                                         std::size_t size) {
  std::unique_lock lock(mutex_);
  progressed_.wait(lock, [&] { return failure_ || queue_.size() < kQueued; });
  raiseFailure(lock);
  std::size_t capacity = memory.size();
  queue_.push_back(Job{file, name, std::move(memory), offset, size});
  // A thread that is writing takes the job when it is done; only an idle one is woken.
  if (!writing_) queued_.notify_one();
  for (auto spare = spare_.begin(); spare != spare_.end(); ++spare) {
    if (spare->size() >= capacity) {
      host::PageMemory reused = std::move(*spare);
      spare_.erase(spare);
      return reused;
    }
  }
  return host::PageMemory(capacity);
}

void BackgroundWriter::drain() {
  std::unique_lock lock(mutex_);
  progressed_.wait(lock, [&] { return failure_ || (queue_.empty() && !writing_); });
  raiseFailure(lock);
}

void BackgroundWriter::abandon() {
  std::unique_lock lock(mutex_);
  queue_.clear();
  progressed_.wait(lock, [&] { return !writing_; });
  failure_ = nullptr;
}

void BackgroundWriter::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_.wait(lock, [&] { return stopping_ || (!queue_.empty() && !failure_); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      host_.write(job.file, std::string_view(job.memory.data() + job.offset, job.size));
      // A night that writes this much goes to the disk while it scans, not all at its
      // commit.
      host_.startWriteBack(job.file);
    } catch (const core::RunError& e) {
      failure = std::make_exception_ptr(e.at("write " + job.name));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    writing_ = false;
    if (failure) {
      failure_ = failure;
      queue_.clear();  // nothing after a failed write is written
    } else if (spare_.size() < kQueued) {
      spare_.push_back(std::move(job.memory));
    }
    progressed_.notify_one();
  }
}

}  // namespace vestra::textio
