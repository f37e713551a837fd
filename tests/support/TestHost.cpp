#include "support/TestHost.h"

#include <cerrno>

#include "host/CommandLine.h"
#include "host/HostErrors.h"
#include "host/RunError.h"

namespace vestra::testkit {

using host::CallKind;

TestHost::TestHost(std::string boardDirectory) : real_(host::makeHost(std::move(boardDirectory))) {}

void TestHost::failCall(CallKind kind, int n, int failure, bool sticky) {
  faults_.push_back(Fault{kind, n, failure, sticky});
}

void TestHost::failNthCall(int n) {
  faults_.push_back(Fault{std::nullopt, n, 0, false});
}

int TestHost::usualFailure(CallKind kind) {
  switch (kind) {
    case CallKind::open:
    case CallKind::rename:
    case CallKind::remove:
      return EACCES;
    case CallKind::write:
      return ENOSPC;
    case CallKind::spawn:
      return ENOMEM;
    case CallKind::read:
    case CallKind::close:
    case CallKind::inspect:
    case CallKind::screen:
      return EIO;
  }
  return EIO;
}

int TestHost::errorNumberOf(int failure) {
  if (failure == kShortWrite) return host::error::kDiskFull;
  return host::errorNumberForErrno(failure, true);
}

std::optional<int> TestHost::enter(CallKind kind, const std::string& subject) {
  log_.push_back(CallRecord{kind, subject});
  int& count = counts_[static_cast<int>(kind)];
  ++count;
  if (breakAtCall > 0 && totalCalls() == breakAtCall) breakPressed = true;
  for (const Fault& f : faults_) {
    bool hit;
    if (f.kind) {
      hit = *f.kind == kind && (f.sticky ? count >= f.n : count == f.n);
    } else {
      hit = totalCalls() == f.n;
    }
    if (hit) {
      ++injected_;
      return f.kind ? f.failure : usualFailure(kind);
    }
  }
  return std::nullopt;
}

void TestHost::raise(int failure, const std::string& place) {
  throw host::RunError(errorNumberOf(failure), place);
}

std::string TestHost::nameOf(host::FileHandle file) const {
  for (const auto& [id, name] : handles_) {
    if (id == file.id) return name;
  }
  return "?";
}

host::FileHandle TestHost::open(const std::string& name, host::OpenMode mode) {
  if (auto f = enter(CallKind::open, name)) raise(*f, "open " + name);
  auto handle = real_->open(name, mode);
  handles_.emplace_back(handle.id, name);
  return handle;
}

std::size_t TestHost::read(host::FileHandle file, char* buffer, std::size_t size) {
  if (auto f = enter(CallKind::read, nameOf(file))) raise(*f, "read");
  return real_->read(file, buffer, size);
}

void TestHost::write(host::FileHandle file, std::string_view bytes) {
  if (auto f = enter(CallKind::write, nameOf(file))) {
    if (*f == kShortWrite) real_->write(file, bytes.substr(0, bytes.size() / 2));
    raise(*f, "write");
  }
  real_->write(file, bytes);
}

void TestHost::close(host::FileHandle file) {
  std::string name = nameOf(file);
  std::erase_if(handles_, [&](const auto& h) { return h.first == file.id; });
  if (auto f = enter(CallKind::close, name)) {
    real_->close(file);  // the handle is released all the same, as close(2) does
    raise(*f, "close");
  }
  real_->close(file);
}

void TestHost::remove(const std::string& name) {
  if (auto f = enter(CallKind::remove, name)) raise(*f, "delete " + name);
  real_->remove(name);
}

void TestHost::rename(const std::string& from, const std::string& to) {
  if (auto f = enter(CallKind::rename, from)) raise(*f, "rename " + from);
  real_->rename(from, to);
}

host::PathKind TestHost::pathKind(const std::string& name) {
  if (auto f = enter(CallKind::inspect, name)) raise(*f, "inspect " + name);
  return real_->pathKind(name);
}

bool TestHost::sameFileSystem(const std::string& from, const std::string& to) {
  if (auto f = enter(CallKind::inspect, to)) raise(*f, "inspect " + to);
  return real_->sameFileSystem(from, to);
}

std::optional<int> TestHost::runArchiver(const host::ArchiverCall& call) {
  if (auto f = enter(CallKind::spawn, call.program)) raise(*f, "start " + call.program);
  if (archiver) return archiver(call);
  return real_->runArchiver(call);
}

bool TestHost::writeScreen(std::string_view bytes) {
  if (enter(CallKind::screen, "screen")) return false;
  screen.append(bytes);
  return true;
}

}  // namespace vestra::testkit
