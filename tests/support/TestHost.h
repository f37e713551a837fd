// A host for tests: the real file system in a board directory of the test's own, a fixed
// clock, a captured screen, and failures injected into chosen calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <memory>
#include "host/Host.h"

namespace vestra::testkit {

// A failure that is not an errno: the host writes half the bytes, then reports disk full.
inline constexpr int kShortWrite = -1;

struct CallRecord {
  host::CallKind kind;
  std::string subject;  // the file name, or the handle's file name for reads and writes
};

class TestHost : public host::Host {
 public:
  explicit TestHost(std::string boardDirectory);

  // Fails the n-th call (from 1) of `kind` with `failure` (an errno value or kShortWrite);
  // with `sticky` every later call of that kind fails too.
  void failCall(host::CallKind kind, int n, int failure, bool sticky = false);
  // Fails the n-th call of any kind with the usual failure of its kind.
  void failNthCall(int n);
  static int usualFailure(host::CallKind kind);
  // The error number a failure of `kind` injected with `failure` is reported as.
  static int errorNumberOf(int failure);

  int calls(host::CallKind kind) const { return counts_[static_cast<int>(kind)]; }
  int totalCalls() const { return static_cast<int>(log_.size()); }
  const std::vector<CallRecord>& callLog() const { return log_; }
  int injected() const { return injected_; }

  host::LocalTime clock{2026, 12, 22, 23, 59, 30};
  std::optional<host::ScreenSize> screenSize;  // nothing: standard output is no terminal
  bool utf8 = true;
  std::string screen;  // everything written to the screen
  bool breakPressed = false;
  int breakAtCall = 0;  // when > 0, the break is pressed as call number breakAtCall is made
  std::function<std::optional<int>(const host::ArchiverCall&)> archiver;  // default: real

  host::FileHandle open(const std::string& name, host::OpenMode mode) override;
  std::size_t read(host::FileHandle file, char* buffer, std::size_t size) override;
  void write(host::FileHandle file, std::string_view bytes) override;
  void close(host::FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  host::PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string& from, const std::string& to) override;
  // Not counted: a query of names that cannot fail.
  std::string hostPath(const std::string& name) const override { return real_->hostPath(name); }
  host::LocalTime now() override { return clock; }
  std::optional<int> runArchiver(const host::ArchiverCall& call) override;
  void checkArchiverCall(const host::ArchiverCall& call) const override {
    real_->checkArchiverCall(call);
  }
  std::string_view directoryWordEnds() const override { return real_->directoryWordEnds(); }
  std::optional<host::ScreenSize> terminalSize() override { return screenSize; }
  bool screenIsUtf8() override { return utf8; }
  bool writeScreen(std::string_view bytes) override;
  bool breakRequested() override { return breakPressed; }

  host::Host& real() { return *real_; }

 private:
  struct Fault {
    std::optional<host::CallKind> kind;  // nothing: counted over all calls
    int n;
    int failure;
    bool sticky;
  };
  // Counts the call; yields the failure to inject, if any.
  std::optional<int> enter(host::CallKind kind, const std::string& subject);
  [[noreturn]] void raise(int failure, const std::string& place);
  std::string nameOf(host::FileHandle file) const;

  std::unique_ptr<host::Host> real_;
  std::vector<Fault> faults_;
  std::vector<CallRecord> log_;
  int counts_[host::kCallKindCount] = {};
  int injected_ = 0;
  std::vector<std::pair<int, std::string>> handles_;
};

}  // namespace vestra::testkit
