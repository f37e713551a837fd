#include "scan/LogBlocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/BoardFiles.h"
#include "core/RunError.h"

namespace vestra::scan {
namespace {

// Below this many blocks, or blocks this small, threads cost more than they gain.
constexpr std::uint64_t kBlocksForReadingAhead = 8;
constexpr std::size_t kBlockSizeForReadingAhead = 64 * 1024;
// Two threads keep up with the reader: each copies and indexes a block in about the time the
// reader walks two. Without the index one is enough, as a copy takes less time than the walk
// of a block straight from its bytes; a second thread would only add a buffer whose bytes
// come to the reader from another processor's cache.
constexpr std::size_t kMostThreads = 2;
constexpr std::size_t kMostThreadsWithoutIndex = 1;

std::size_t wordsFor(std::size_t bytes) {
  return (bytes + 63) / 64;
}

}  // namespace

LogBlocks::LogBlocks(host::Host& host, LogSource log, std::size_t blockSize, ReadAhead mode,
                     EndIndex index)
    : host_(host),
      log_(log.handle),
      size_(log.size),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      scanner_(fastestLineEndScanner()),
      index_(index) {
  if (mode == ReadAhead::always) {
    threads_ = kMostThreads;
  } else if (blockCount() >= kBlocksForReadingAhead && blockSize_ >= kBlockSizeForReadingAhead) {
    // On one processor a thread would only take turns with the reader.
    threads_ =
        std::min<std::size_t>(index_ == EndIndex::build ? kMostThreads : kMostThreadsWithoutIndex,
                              std::max(host.usableProcessors(), 1u) - 1);
  }
  // Each thread fills one block while the reader holds one and one more waits ready.
  slots_.resize(threads_ == 0 ? 1 : 2 * threads_ + 1);
  for (Slot& slot : slots_) {
    // Whole 64-byte words and one more, so the scanners may read past the data.
    slot.bytes = host::PageMemory((wordsFor(blockSize_) + 1) * 64);
    if (index_ == EndIndex::build) {
      slot.ends = std::make_unique_for_overwrite<std::uint32_t[]>(lineEndIndexRoom(blockSize_));
    }
  }
  for (std::size_t w = 0; w < threads_; ++w) workers_.emplace_back([this] { readAhead(); });
}

LogBlocks::~LogBlocks() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::uint64_t LogBlocks::blockCount() const {
  return (size_ + blockSize_ - 1) / blockSize_;
}

// Block `number` of the log: whole blocks from page-aligned offsets into page-aligned memory,
// so the kernel's copy takes its fast path.
void LogBlocks::fill(Slot& slot, std::uint64_t number) {
  slot.failure = nullptr;
  LogBlock& block = slot.block;
  block = LogBlock{};
  char* bytes = slot.bytes.data();
  block.data = bytes;
  std::uint64_t offset = number * blockSize_;
  auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, size_ - offset));
  std::size_t got = host::readUpToAt(host_, log_, offset, bytes, wanted);
  if (got < wanted) {
    throw core::RunError(
        core::error::kInputPastEnd, std::string("read ") + core::kSystemLogName,
        std::to_string(size_ - offset - got) + " bytes fewer than when the night began");
  }
  block.size = got;
  // Nothing after the first Ctrl-Z is ever seen, so a block with an index is cut there once.
  // Without one the reader's walk and rules stop at it as they go: a pass of its own over
  // every byte would cost as much as a tenth of the walk.
  if (const void* stop = index_ == EndIndex::none ? nullptr : std::memchr(bytes, kEndOfData, got)) {
    block.size = static_cast<std::size_t>(static_cast<const char*>(stop) - bytes);
    block.dataEnds = true;
  }
  slot.last = block.dataEnds || number + 1 == blockCount();
  // Zeroes the rest of the last word, so no end is found past the data. What that overwrites
  // lies past the data's end too: after a Ctrl-Z, or beyond the bytes read.
  std::memset(bytes + block.size, 0, 64);
  if (index_ == EndIndex::none) return;
  block.ends = slot.ends.get();
  block.endCount = indexLineEnds(scanner_, bytes, block.size, slot.ends.get());
  block.usualEnds = block.endCount;
  while (block.usualEnds > 0 && block.ends[block.usualEnds - 1] + 2 >= block.size) {
    --block.usualEnds;
  }
}

void LogBlocks::readAhead() {
  const std::uint64_t count = blockCount();
  std::unique_lock lock(mutex_);
  while (true) {
    // A slot is filled again once the reader has released its last block.
    released_.wait(lock, [&] {
      return stopping_ || ended_ || claimed_ == count || claimed_ < done_ + slots_.size();
    });
    if (stopping_ || ended_ || claimed_ == count) return;
    std::uint64_t k = claimed_++;
    Slot& slot = slots_[k % slots_.size()];
    lock.unlock();
    bool stop = false;
    try {
      fill(slot, k);
      stop = slot.block.dataEnds;
    } catch (...) {
      slot.failure = std::current_exception();
      stop = true;
    }
    lock.lock();
    slot.number = k;
    ended_ = ended_ || stop;  // nothing after it is read
    // Woken once the lock is free: the reader woken under it would only wait for it.
    lock.unlock();
    filled_.notify_all();
    lock.lock();
  }
}

const LogBlock* LogBlocks::next() {
  if (finished_ || taken_ == blockCount()) return nullptr;
  Slot* slot = &slots_[taken_ % slots_.size()];
  if (threads_ == 0) {
    fill(*slot, taken_);
  } else {
    std::unique_lock lock(mutex_);
    done_ = taken_;  // the block handed out before this one
    // One waiting thread is woken, once there are as many free slots as threads, and fills
    // them before it waits again: each wake costs a signal between processors, and the
    // reader fills a block that nobody has taken itself.
    if (done_ + slots_.size() >= claimed_ + threads_) {
      lock.unlock();
      released_.notify_one();
      lock.lock();
    }
    if (claimed_ == taken_) {
      // No thread has come to it: the reader fills it rather than wait for one.
      ++claimed_;
      lock.unlock();
      try {
        fill(*slot, taken_);
      } catch (...) {
        finished_ = true;
        lock.lock();
        ended_ = true;
        released_.notify_all();
        throw;
      }
      lock.lock();
      slot->number = taken_;
      if (slot->block.dataEnds) {
        ended_ = true;
        released_.notify_all();
      }
    } else {
      filled_.wait(lock, [&] { return slot->number == taken_; });
      if (slot->failure) {
        finished_ = true;
        std::rethrow_exception(slot->failure);
      }
    }
  }
  ++taken_;
  finished_ = slot->last;
  return &slot->block;
}

}  // namespace vestra::scan
