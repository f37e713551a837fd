// The night's bytes of SYSTEM.LOG in blocks, each carrying the index of its line ends and cut
// at the first Ctrl-Z, unless the reader walks without an index. On a large log, where the
// process may use more than one processor, threads of their own read (and index) the blocks
// ahead of the reader (block k from offset k times the block size), so that the kernel's copy
// and the index overlap with the line walk;
// the blocks still reach the reader one at a time and in order. The threads take the next
// block nobody has taken yet; so does the reader when its next block is still untaken, so
// the reading goes on at the reader's pace when the threads get no processor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/PageMemory.h"
#include "scan/LineEnds.h"
#include "scan/SystemLog.h"

namespace vestra::scan {

struct LogBlock {
  const char* data = nullptr;
  // Up to the first Ctrl-Z, or the block's end. A block without an index is not cut: its
  // reader finds the Ctrl-Z itself.
  std::size_t size = 0;
  bool dataEnds = false;  // a Ctrl-Z ended the data within it
  // The index of its line ends (see LineEnds.h); the entries from usualEnds on lie too close
  // to the block's end for the reader's inline path, which looks at two bytes after an end.
  const std::uint32_t* ends = nullptr;
  std::size_t endCount = 0;
  std::size_t usualEnds = 0;
};

// Whether threads read ahead: on a log of many large blocks where the process may use more
// than one processor, or always (for tests of the threads at any block size).
enum class ReadAhead { whenLarge, always };

// Whether each block carries the index of its line ends: a walk that takes its line ends
// straight from the bytes needs none.
enum class EndIndex { build, none };

class LogBlocks {
 public:
  // Reads `log.size` bytes from the log's start in blocks of `blockSize` bytes. Fewer bytes
  // than that in the file (it was cut short under the night) is error 62.
  LogBlocks(host::Host& host, LogSource log, std::size_t blockSize,
            ReadAhead mode = ReadAhead::whenLarge, EndIndex index = EndIndex::build);
  ~LogBlocks();
  LogBlocks(const LogBlocks&) = delete;
  LogBlocks& operator=(const LogBlocks&) = delete;

  // The next block, valid until the next call, which releases it; nothing once the night's
  // bytes have all been read or a Ctrl-Z ended the data (found in a block with an index; a
  // reader without one takes no block after its Ctrl-Z). A failure to read is thrown here, at
  // the block where it happened.
  const LogBlock* next();

  // How many threads read ahead (none on logs of a few blocks).
  std::size_t threadsReadingAhead() const { return threads_; }

 private:
  struct Slot {
    host::PageMemory bytes;
    std::unique_ptr<std::uint32_t[]> ends;
    LogBlock block;
    std::uint64_t number = ~std::uint64_t{0};  // the block it holds once filled
    bool last = false;                         // no block follows this one
    std::exception_ptr failure;
  };
  std::uint64_t blockCount() const;
  void fill(Slot& slot, std::uint64_t number);
  void readAhead();

  host::Host& host_;
  host::FileHandle log_;
  std::uint64_t size_;
  std::size_t blockSize_;
  LineEndScanner scanner_;
  EndIndex index_;
  std::vector<Slot> slots_;
  std::size_t threads_ = 0;  // reading ahead
  std::uint64_t taken_ = 0;  // blocks handed to the reader
  bool finished_ = false;

  // Between the reader and the threads that read ahead.
  std::mutex mutex_;
  std::condition_variable filled_;
  std::condition_variable released_;
  std::uint64_t done_ = 0;     // blocks the reader has released
  std::uint64_t claimed_ = 0;  // blocks taken to be filled, by a thread or the reader
  bool ended_ = false;         // a block filled ended the data, or failed: none is taken after
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vestra::scan
