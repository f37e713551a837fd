// Text files written byte for byte, and the table of every file the run holds open, which
// `closeAll` empties at the end of each phase and on the error path.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"
#include "host/PageMemory.h"
#include "textio/BackgroundWriter.h"

namespace vestra::textio {

class OpenFiles;

// One open output file. Bytes are gathered and handed to the host only at line ends, so a
// refused host write leaves the file ending with a whole line (a short one leaves what the
// disk took), and every byte gathered reaches the file at the latest when the file is
// closed or the error path flushes it. The gathered bytes sit in page memory at the place
// within a page that the file's end has, so the kernel copies them on its fast path.
class TextFile {
 public:
  // `offset` is where in the file writing starts: 0, or the end of a file opened to append.
  // A file that fills its buffer hands it to the background writer of `files`.
  TextFile(OpenFiles& files, host::FileHandle handle, std::string name, std::uint64_t offset);

  void writeText(std::string_view bytes);
  void writeNumber(int value);
  // Pads with blanks to column n - 1 (n from 1 to 256; any other n means column 0),
  // ending the line first when the column is already past it.
  void tabTo(int n);
  void endLine();
  // The bytes and a line end: writeText then endLine, for the lists' many short records.
  void writeLine(std::string_view bytes) {
    put(bytes.data(), bytes.size());
    put("\r\n", 2);
    column_ = 0;
    if (used_ >= kFlushThreshold) handOver();
  }

  // Bytes written since the last line end (escape bytes included), 16-bit like the file's.
  std::uint16_t column() const { return column_; }
  const std::string& name() const { return name_; }

 private:
  friend class OpenFiles;
  // Large enough that a night's list costs a handful of host writes.
  static constexpr std::size_t kFlushThreshold = 256 * 1024;
  // A file's write-back is started once this much has been handed over since the last start:
  // fewer and larger writes to the disk than one for every buffer.
  static constexpr std::size_t kWriteBackBytes = 1024 * 1024;

  void put(const char* bytes, std::size_t count) {
    if (count > memory_.size() - phase_ - used_) grow(count);
    char* to = memory_.data() + phase_ + used_;
    // Most list records are a few dozen bytes: two overlapping copies of fixed size, inline,
    // cost less than the call that picks a copy for the size.
    if (count >= 32 && count <= 64) {
      copyOverlapping<32>(to, bytes, count);
    } else if (count >= 16 && count < 32) {
      copyOverlapping<16>(to, bytes, count);
    } else if (count >= 8 && count < 16) {
      copyOverlapping<8>(to, bytes, count);
    } else {
      std::memcpy(to, bytes, count);
    }
    used_ += count;
  }
  // `count` bytes, from n to 2n of them, as the first n and the last n.
  template <std::size_t n>
  static void copyOverlapping(char* to, const char* bytes, std::size_t count) {
    std::memcpy(to, bytes, n);
    std::memcpy(to + count - n, bytes + count - n, n);
  }
  void grow(std::size_t count);
  // A full buffer, to the background writer: a night that fills one writes a lot. Straight
  // to the host where the process has one processor, on which a thread would only take turns.
  void handOver();
  // What is gathered, to the host; behind the buffers handed over, when there are any.
  void flush();
  // What is gathered, to the host, now.
  void writeOut();

  OpenFiles& files_;
  host::Host& host_;
  host::FileHandle handle_;
  std::string name_;
  // The gathered bytes are used_ bytes from phase_ on, phase_ being where the file's end
  // falls within a page. The memory grows as a file needs it and is kept for its life:
  // growing a fresh one after every flush costs more than the copying itself.
  host::PageMemory memory_;
  std::size_t phase_;
  std::size_t used_ = 0;
  std::uint16_t column_ = 0;
  // Bytes reached the host since the file was opened or last synced; a file opened at 0 may
  // be new, which its sync must cover too.
  bool unsynced_;
  std::size_t handedSinceWriteBack_ = 0;
};

class OpenFiles {
 public:
  explicit OpenFiles(host::Host& host) : host_(host) {}
  // Closes whatever is still open, ignoring failures (only when unwinding past closeAll).
  ~OpenFiles();
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // Creates the file afresh: a file left under the name is removed first, and the new one is
  // created exclusively, so that nothing put under the name meanwhile is ever written.
  TextFile& openOutput(const std::string& name);
  // Opens at the end, creating the file when it is missing; existing bytes stay untouched.
  TextFile& openAppend(const std::string& name);
  // A raw file held until closeAll (record files, the system log).
  host::FileHandle openRaw(const std::string& name, host::OpenMode mode);

  // Hands every gathered byte to the host (and waits for the background writer).
  void flushAll();
  // The same for `file` alone.
  void flush(TextFile& file);
  // Hands every gathered byte to the host and makes every text file durable in one round
  // with the files `alongside` and the directories of `directories` (see Host::syncRound).
  // A file that existed and has been given nothing since it was opened or synced is left
  // out: it is as durable as it was.
  void syncAll(const std::vector<host::FileHandle>& alongside = {},
               const std::vector<std::string>& directories = {});
  // Closes every file without handing over what is still gathered (a night being taken back
  // must not grow its lists any further); failures in closing are dropped.
  void discardAll();
  // Closes every open file in the order opened; all are closed even when one fails, and the
  // first failure is raised afterwards. Closing writes nothing of its own.
  void closeAll();
  // The same for `file` alone: every other file stays open.
  void close(TextFile& file);

  // Until `gate` has run, nothing of any text file reaches the host: the first write of one,
  // and the opening of a file that is not there yet, runs it first, on the run's thread. It
  // runs once, also when it throws.
  void holdWrites(std::function<void()> gate) { gate_ = std::move(gate); }
  // Runs the gate now where it has not run yet.
  void releaseWrites() {
    if (!gate_) return;
    std::function<void()> gate = std::move(gate_);
    gate_ = nullptr;
    gate();
  }
  // Forgets the gate unrun (a night taken back before it).
  void dropHold() { gate_ = nullptr; }

  host::Host& host() { return host_; }
  // Whether full buffers go to a background writer: where the process may use more than one
  // processor (asked of the host once).
  bool writesInBackground();
  // The writer of full buffers, started by the first file that fills one; nothing before.
  BackgroundWriter& backgroundWriter();
  BackgroundWriter* activeWriter() { return writer_.get(); }

 private:
  // The processors the process may use, asked of the host once.
  unsigned processors();
  // Hands what `textFiles` gathered to the host, then closes them and `rawFiles`.
  void closeFiles(std::vector<std::unique_ptr<TextFile>> textFiles,
                  std::vector<host::FileHandle> rawFiles);

  host::Host& host_;
  std::function<void()> gate_;
  std::unique_ptr<BackgroundWriter> writer_;
  std::optional<unsigned> processors_;
  std::vector<std::unique_ptr<TextFile>> textFiles_;
  std::vector<host::FileHandle> rawFiles_;
};

}  // namespace vestra::textio
