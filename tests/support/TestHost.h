// A host for tests: the real file system in a board directory of the test's own, a fixed
// clock, a captured screen, failures injected into chosen calls, and a machine that can stop
// at any call, leaving the board as a power cut would: what was not made durable is gone.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/HostWrapper.h"

namespace vestra::testkit {

// The kinds of call the test host counts and can fail.
enum class CallKind {
  open,
  read,
  write,
  close,
  rename,
  remove,
  inspect,
  spawn,
  screen,
  sync,
  truncate,
  lock,
};
inline constexpr int kCallKindCount = 12;
const char* callKindName(CallKind kind);

// A failure that is not an errno: the host writes half the bytes, then reports disk full.
inline constexpr int kShortWrite = -1;

struct CallRecord {
  CallKind kind;
  std::string subject;  // the file name, or the handle's file name for reads and writes
};

// A read or a write: where its memory and its file position fall within a page.
struct Transfer {
  CallKind kind;
  std::string subject;
  std::size_t size;
  std::size_t memoryInPage;
  std::size_t fileInPage;
};

// What a stand-in archiver reports: its exit status, or nothing when it is not installed.
inline host::ArchiverOutcome archiverExit(std::optional<int> status) {
  return host::ArchiverOutcome{status.has_value(), status.value_or(0), {}};
}

// Thrown by every call from the one that stops the machine on; nothing of the run catches it.
struct SimulatedCrash {};

// Whether an injected failure meets its one call or every later one of its kind too.
enum class Repeat { once, everyLater };

class TestHost : public host::HostWrapper {
 public:
  explicit TestHost(std::string boardDirectory);

  // Fails the n-th call (from 1) of `kind` with `failure` (an errno value or kShortWrite);
  // with Repeat::everyLater every later call of that kind fails too.
  void failCall(CallKind kind, int n, int failure, Repeat repeat = Repeat::once);
  // The same, counting only the calls of `kind` on the file `subject` (as the call log names it).
  void failCallOn(CallKind kind, std::string subject, int n, int failure,
                  Repeat repeat = Repeat::once);
  // Fails the n-th call of any kind with the usual failure of its kind.
  void failNthCall(int n);
  static int usualFailure(CallKind kind);
  // The error number a failure of `kind` injected with `failure` is reported as.
  static int errorNumberOf(int failure);

  // The machine stops as the n-th call (from 1) is about to be made: that call and every
  // later one throws SimulatedCrash (closing a handle still releases it).
  void crashAtCall(int n) { crashAt_ = n; }
  bool crashed() const { return crashed_; }
  // After a crash: puts the board as the machine would find it after the power cut. Every
  // file holds what it held when it was last synced (or before the run), and every name that
  // was created, removed or renamed since its directory was last synced is as it was then —
  // or, with `Names::asLeft`, as the run left it: a file system may write a directory before
  // the data of the files it names.
  enum class Names { asLastSynced, asLeft };
  void dropUnsyncedData(Names names = Names::asLastSynced);

  int calls(CallKind kind) const { return counts_[static_cast<int>(kind)]; }
  int totalCalls() const { return static_cast<int>(log_.size()); }
  const std::vector<CallRecord>& callLog() const { return log_; }
  int injected() const { return injected_; }
  std::vector<Transfer> transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
  }

  core::LocalTime clock{2026, 12, 22, 23, 59, 30};
  // The processors the run may use; nothing: as many as the real host says.
  std::optional<unsigned> processors;
  std::optional<host::ScreenSize> screenSize;  // nothing: standard output is no terminal
  bool utf8 = true;
  std::string screen;       // everything written to the screen
  std::string diagnostics;  // everything written to standard error
  bool breakPressed = false;
  int breakAtCall = 0;  // when > 0, the break is pressed as call number breakAtCall is made
  std::function<host::ArchiverOutcome(const host::ArchiverCall&)> archiver;  // default: real

  host::FileHandle open(const std::string& name, host::OpenMode mode) override;
  std::size_t read(host::FileHandle file, char* buffer, std::size_t size) override;
  std::size_t readAt(host::FileHandle file, std::uint64_t offset, char* buffer,
                     std::size_t size) override;
  void seek(host::FileHandle file, std::uint64_t offset) override;
  void write(host::FileHandle file, std::string_view bytes) override;
  void close(host::FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  void replace(const std::string& from, const std::string& to) override;
  host::PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string& from, const std::string& to) override;
  void truncate(host::FileHandle file, std::uint64_t size) override;
  void sync(host::FileHandle file) override;
  // One sync at a time, so that each is counted, can fail and makes its file or names
  // durable.
  void syncRound(const std::vector<host::FileHandle>& files,
                 const std::vector<std::string>& directories) override {
    Host::syncRound(files, directories);
  }
  void startSyncs(const std::vector<host::FileHandle>& files,
                  const std::vector<std::string>& directories) override {
    Host::startSyncs(files, directories);
  }
  void finishSyncs() override {}
  void syncDirectory(const std::string& name) override;
  host::FileIdentity identify(host::FileHandle file) override;
  std::optional<host::FileIdentity> identify(const std::string& name) override;
  void checkWritableFile(const std::string& name) override;
  void checkWritableDirectory(const std::string& name) override;
  void lockBoard() override;
  core::LocalTime now() override { return clock; }
  unsigned usableProcessors() override {
    return processors ? *processors : target().usableProcessors();
  }
  host::ArchiverOutcome runArchiver(const host::ArchiverCall& call) override;
  std::optional<host::ScreenSize> terminalSize() override { return screenSize; }
  bool screenIsUtf8() override { return utf8; }
  bool writeScreen(std::string_view bytes) override;
  // The reason of the first screen write that failed.
  std::optional<std::string> finishScreen() override { return screenLost_; }
  void writeDiagnostic(std::string_view bytes) override;
  bool breakRequested() override { return breakPressed; }

  host::Host& real() { return target(); }

 private:
  struct Fault {
    std::optional<CallKind> kind;  // nothing: counted over all calls
    int n;
    int failure;
    Repeat repeat;
    std::optional<std::string> subject;  // counted over the calls on this file only
    int seen = 0;
  };
  std::optional<std::string> screenLost_;
  // Counts the call; yields the failure to inject, if any; throws once the machine stopped.
  std::optional<int> enter(CallKind kind, const std::string& subject);
  [[noreturn]] void raise(int failure, const std::string& place);
  std::string nameOf(host::FileHandle file) const;

  // The durability model. Files are numbered as the run meets them; a name's entry names the
  // file it leads to now and the one it led to when its directory was last synced.
  using FileNumber = int;
  std::string keyOf(const std::string& name) const;  // the name's path below the board
  void meetBoard();
  std::optional<FileNumber>& currentEntry(const std::string& key);
  // A rename or replace of `from` to `to` that `move` does on the real host.
  void moveEntry(const std::string& from, const std::string& to, const std::function<void()>& move);
  FileNumber fileOfHandle(host::FileHandle file) const;

  std::string boardDirectory_;
  std::vector<Fault> faults_;
  std::vector<CallRecord> log_;
  int counts_[kCallKindCount] = {};
  int injected_ = 0;
  int crashAt_ = 0;
  bool crashed_ = false;
  std::vector<std::pair<int, std::string>> handles_;
  struct Position {
    bool appends = false;
    std::uint64_t offset = 0;
  };
  std::map<int, Position> positions_;
  std::vector<Transfer> transfers_;
  void noteTransfer(CallKind kind, host::FileHandle file, const void* memory, std::size_t size,
                    std::uint64_t offset);
  // Calls may come from a writer thread beside the run's own.
  mutable std::recursive_mutex mutex_;

  bool boardMet_ = false;
  FileNumber nextFile_ = 0;
  std::map<std::string, std::optional<FileNumber>> currentEntries_;
  std::map<std::string, std::optional<FileNumber>> durableEntries_;
  std::map<FileNumber, std::string> durableContent_;
  std::map<int, FileNumber> handleFiles_;  // handle id -> file
};

}  // namespace vestra::testkit
