// Threads that hand full buffers of text files to the host while the night goes on scanning:
// for a night that writes a lot, the writing then overlaps with the reading, and each file's
// writing with the others'. Buffers of one file reach it in the order given, one at a time;
// different files are written at once. A failure is kept and raised at the next handing over
// or wait, so a write that fails late still ends the night on its error path; once one
// failed, no further write starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/PageMemory.h"

namespace vestra::textio {

class BackgroundWriter {
 public:
  // Files written at once, at most: the night's three lists.
  static constexpr unsigned kMostThreads = 3;

  // `threads` from 1 to kMostThreads.
  explicit BackgroundWriter(host::Host& host, unsigned threads = 1);
  // Drops what waits and ends the threads once the writes under way are done.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Queues `size` bytes from `offset` in `memory` for `file`, and unless `startWriteBack` is
  // false the file's write-back once they are written; yields memory to go on with, one the
  // thread is done with where there is one. Waits while the queue is full. Raises a failure
  // of an earlier buffer.
  host::PageMemory write(host::FileHandle file, const std::string& name, host::PageMemory memory,
                         std::size_t offset, std::size_t size, bool startWriteBack = true);
  // Waits until every queued buffer is with the host; raises the first failure.
  void drain();
  // Drops every queued buffer and waits for the writes under way; forgets failures.
  void abandon();

 private:
  struct Job {
    host::FileHandle file;
    std::string name;
    host::PageMemory memory;
    std::size_t offset;
    std::size_t size;
    bool startWriteBack;
  };
  void work();
  void raiseFailure(std::unique_lock<std::mutex>& lock);
  // Whether a thread is writing `file` now.
  bool beingWritten(host::FileHandle file) const;
  // The first queued job whose file no thread is writing; the queue's end when none is.
  std::deque<Job>::iterator nextFree();

  host::Host& host_;
  std::mutex mutex_;
  // The threads wait on `queued_`, the night on `progressed_`: a hand-over wakes only the
  // side that waits for it.
  std::condition_variable queued_;
  std::condition_variable progressed_;
  std::deque<Job> queue_;
  std::vector<host::PageMemory> spare_;
  std::vector<host::FileHandle> writing_;  // the files being written now
  unsigned idle_ = 0;                      // threads waiting for a job
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace vestra::textio
