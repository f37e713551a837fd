/*
 * Calls pass through to a real host, with faults, a break or a simulated crash put in at chosen
 * points. Nearly every call goes first through enter, which logs and counts it and decides whether
 * it fails. Beside the real files runs a model of what a power cut would keep: names lead to file
 * numbers, numbers to content, and syncs copy the current state into the durable one.
 * dropUnsyncedData then rewrites the disk to match the durable side. A mutex guards all this
 * shared state.
 */
#include "support/TestHost.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/RunError.h"
#include "host/CommandLine.h"
#include "host/HostErrors.h"
#include "support/BoardDir.h"

namespace vestra::testkit {

namespace fs = std::filesystem;

// No default case, so a compiler can warn when a new kind has no name here.
const char* callKindName(CallKind kind) {
  switch (kind) {
    case CallKind::open:
      return "open";
    case CallKind::read:
      return "read";
    case CallKind::write:
      return "write";
    case CallKind::close:
      return "close";
    case CallKind::rename:
      return "rename";
    case CallKind::remove:
      return "delete";
    case CallKind::inspect:
      return "inspect";
    case CallKind::spawn:
      return "spawn";
    case CallKind::screen:
      return "screen";
    case CallKind::sync:
      return "sync";
    case CallKind::truncate:
      return "truncate";
    case CallKind::lock:
      return "lock";
  }
  return "?";
}

// The directory is made absolute, normal and free of trailing slashes because keyOf compares paths
// with it as text. A lone "/" stays.
TestHost::TestHost(std::string boardDirectory)
    : HostWrapper(host::makeHost(boardDirectory)),
      boardDirectory_(fs::absolute(boardDirectory).lexically_normal().string()) {
  while (boardDirectory_.size() > 1 && boardDirectory_.back() == '/') boardDirectory_.pop_back();
}

// n counts calls of this kind since the host was made, not since the fault was set: after two
// writes, n = 3 hits the next one.
void TestHost::failCall(CallKind kind, int n, int failure, Repeat repeat) {
  faults_.push_back(Fault{kind, n, failure, repeat, std::nullopt, 0});
}

// Here n counts matching calls from the moment the fault is added, in the fault's own `seen`. The
// subject must equal the string the call passes to enter, such as the name as opened or "." for
// the board.
void TestHost::failCallOn(CallKind kind, std::string subject, int n, int failure, Repeat repeat) {
  faults_.push_back(Fault{kind, n, failure, repeat, std::move(subject), 0});
}

// n counts calls of all kinds together. The 0 is never used as a failure: enter takes the usual
// one for the kind of call it meets.
void TestHost::failNthCall(int n) {
  faults_.push_back(Fault{std::nullopt, n, 0, Repeat::once, std::nullopt, 0});
}

int TestHost::usualFailure(CallKind kind) {
  switch (kind) {
    case CallKind::open:
    case CallKind::rename:
    case CallKind::remove:
    case CallKind::lock:
      return EACCES;
    case CallKind::write:
    case CallKind::truncate:
      return ENOSPC;
    case CallKind::spawn:
      return ENOMEM;
    case CallKind::read:
    case CallKind::close:
    case CallKind::inspect:
    case CallKind::screen:
    case CallKind::sync:
      return EIO;
  }
  return EIO;
}

// kShortWrite is no errno value, so it must be caught before the errno translation.
int TestHost::errorNumberOf(int failure) {
  if (failure == kShortWrite) return core::error::kDiskFull;
  return host::errorNumberForErrno(failure, true);
}

// Returns the failure to inject, or nothing when the call may go ahead. Callers hold the mutex and
// must call this before they touch the target, so that an injected failure leaves the disk as it
// was, short writes apart.
std::optional<int> TestHost::enter(CallKind kind, const std::string& subject) {
  if (crashed_) throw SimulatedCrash{};
  // The crash comes before the call is logged or done: with crashAt_ at 3, two calls take place
  // and the third throws, as does each one after it. 0 means no crash.
  if (crashAt_ > 0 && totalCalls() + 1 == crashAt_) {
    crashed_ = true;
    throw SimulatedCrash{};
  }
  // The board is recorded before the first call can change it.
  meetBoard();
  log_.push_back(CallRecord{kind, subject});
  int& count = counts_[static_cast<int>(kind)];
  ++count;
  // The break only sets a flag; the call itself still goes on.
  if (breakAtCall > 0 && totalCalls() == breakAtCall) breakPressed = true;
  // The first fault that hits ends the search, so faults further down the list do not count that
  // call in `seen`.
  for (Fault& f : faults_) {
    bool hit;
    if (f.subject) {
      bool counted = *f.kind == kind && *f.subject == subject;
      if (counted) ++f.seen;
      hit = counted && (f.repeat == Repeat::everyLater ? f.seen >= f.n : f.seen == f.n);
    } else if (f.kind) {
      hit = *f.kind == kind && (f.repeat == Repeat::everyLater ? count >= f.n : count == f.n);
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
  throw core::RunError(errorNumberOf(failure), place, "injected");
}

// Gives the name as passed to open, which is what faults on reads, writes and syncs are matched
// against. A closed or unknown handle gives "?".
std::string TestHost::nameOf(host::FileHandle file) const {
  for (const auto& [id, name] : handles_) {
    if (id == file.id) return name;
  }
  return "?";
}

// ---- the durability model ----

namespace {

// Names as UTF-8, both ways: the narrow spelling of a path loses a non-ASCII name on Windows.
std::string utf8Of(const fs::path& path) {
  // The generic form has "/" on Windows too, which parentKey relies on.
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOfUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// By the path itself, not its narrow spelling.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "sub/A" gives "sub"; a plain "A" gives the empty string, which stands for the board directory
// itself.
std::string parentKey(const std::string& key) {
  auto slash = key.find_last_of('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

}  // namespace

// One key for each spelling of a path: with the board at /tmp/b, both "A" and "/tmp/b/x/../A"
// become "A", while a path outside the board keeps its absolute form. The work is on text alone,
// so symbolic links are not followed.
std::string TestHost::keyOf(const std::string& name) const {
  fs::path path = pathOfUtf8(target().hostPath(name)).lexically_normal();
  if (path.is_relative()) path = (fs::path(boardDirectory_) / path).lexically_normal();
  fs::path relative = path.lexically_relative(boardDirectory_);
  if (!relative.empty() && *relative.begin() != "..") return utf8Of(relative);
  return utf8Of(path);
}

// Runs once. Files already there count as fully durable, name and content; links are passed over,
// and a directory that can't be opened leaves the model empty.
void TestHost::meetBoard() {
  if (boardMet_) return;
  boardMet_ = true;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(boardDirectory_, ignored)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::string key = utf8Of(entry.path().lexically_relative(boardDirectory_));
    FileNumber file = nextFile_++;
    currentEntries_[key] = durableEntries_[key] = file;
    durableContent_[file] = contentOf(entry.path());
  }
}

// An empty entry means the name is known to lead to no file. Since an unknown name is looked up on
// disk, callers must ask before the real operation: asked after a create, the new file would pass
// for an old, durable one.
std::optional<TestHost::FileNumber>& TestHost::currentEntry(const std::string& key) {
  auto found = currentEntries_.find(key);
  if (found != currentEntries_.end()) return found->second;
  // A name outside the board, or one the board did not hold: met as it is now.
  std::optional<FileNumber> file;
  fs::path path =
      pathOfUtf8(key).is_absolute() ? pathOfUtf8(key) : fs::path(boardDirectory_) / pathOfUtf8(key);
  std::error_code ignored;
  if (fs::is_regular_file(fs::symlink_status(path, ignored))) {
    file = nextFile_++;
    durableContent_[*file] = contentOf(path);
  }
  durableEntries_[key] = file;
  return currentEntries_[key] = file;
}

// File numbers start from nextFile_ and -1 marks a handle the model does not know.
TestHost::FileNumber TestHost::fileOfHandle(host::FileHandle file) const {
  auto found = handleFiles_.find(file.id);
  return found == handleFiles_.end() ? -1 : found->second;
}

// With Names::asLeft, creations, renames and deletions all survive and only unsynced content is
// lost. Otherwise names go back as well, to their last directory sync.
void TestHost::dropUnsyncedData(Names names) {
  std::lock_guard lock(mutex_);
  if (names == Names::asLeft) durableEntries_ = currentEntries_;
  auto pathOf = [&](const std::string& key) {
    return pathOfUtf8(key).is_absolute() ? pathOfUtf8(key)
                                         : fs::path(boardDirectory_) / pathOfUtf8(key);
  };
  // Every file the model knows steps aside under a name of its own, then each durable name
  // takes the file it led to, with the file's durable content written in place (so that it
  // keeps its identity, as a file that survives a power cut does).
  std::map<FileNumber, fs::path> aside;
  // All files move out before any is placed, because names may have been swapped or replaced and a
  // direct rename could overwrite a file still needed.
  for (const auto& [key, file] : currentEntries_) {
    if (!file || aside.count(*file)) continue;
    fs::path spare = fs::path(boardDirectory_) / (".crash-" + std::to_string(*file));
    fs::rename(pathOf(key), spare);
    aside[*file] = spare;
  }
  std::map<FileNumber, fs::path> placed;
  for (const auto& [key, file] : durableEntries_) {
    if (!file) continue;
    fs::path target = pathOf(key);
    std::error_code ignored;
    fs::remove(target, ignored);
    // Two durable names can share one file: after a rename from one directory to another with only
    // the new one synced, both the old and the new name survive. The second becomes a hard link.
    if (auto done = placed.find(*file); done != placed.end()) {
      fs::create_hard_link(done->second, target);
      continue;
    }
    // A file deleted since has no spare; the stream below then creates it anew from its durable
    // content.
    if (auto spare = aside.find(*file); spare != aside.end()) {
      fs::rename(spare->second, target);
      aside.erase(spare);
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    const std::string& content = durableContent_[*file];
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    placed[*file] = target;
  }
  // What is left has no durable name, such as a new file whose directory was never synced, so it
  // vanishes.
  for (const auto& [file, spare] : aside) fs::remove(spare);
  // Disk and model agree again, so the host can go on from here.
  currentEntries_ = durableEntries_;
}

// ---- the calls ----

void TestHost::noteTransfer(CallKind kind, host::FileHandle file, const void* memory,
                            std::size_t size, std::uint64_t offset) {
  // Only distances from a page start are kept, enough to check alignment: offset 8200 is noted as
  // 8.
  constexpr std::size_t kPage = 4096;
  transfers_.push_back(
      Transfer{kind, nameOf(file), size,
               static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(memory) % kPage),
               static_cast<std::size_t>(offset % kPage)});
}

host::FileHandle TestHost::open(const std::string& name, host::OpenMode mode) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::open, name)) raise(*f, "open " + name);
  std::string key = keyOf(name);
  // Asked before the open, which may create the file.
  std::optional<FileNumber>& entry = currentEntry(key);
  auto handle = target().open(name, mode);
  handles_.emplace_back(handle.id, name);
  positions_[handle.id] = Position{mode == host::OpenMode::append, 0};
  // A file that existed keeps its number and its durable content, whatever the mode does to it.
  if (!entry) {
    entry = nextFile_++;
    // A new file's data is durable only once synced: until then a surviving name holds nothing.
    durableContent_[*entry] = "";
  }
  handleFiles_[handle.id] = *entry;
  return handle;
}

std::size_t TestHost::read(host::FileHandle file, char* buffer, std::size_t size) {
  std::unique_lock lock(mutex_);
  if (auto f = enter(CallKind::read, nameOf(file))) raise(*f, "read");
  Position& position = positions_[file.id];
  noteTransfer(CallKind::read, file, buffer, size, position.offset);
  // The lock is let go for the real transfer, so calls from several threads can overlap.
  lock.unlock();
  std::size_t got = target().read(file, buffer, size);
  lock.lock();
  // Looked up afresh, as other calls may have changed the table meanwhile. A short read moves the
  // position by what was got.
  positions_[file.id].offset += got;
  return got;
}

// Works at the given offset and leaves the tracked position alone.
std::size_t TestHost::readAt(host::FileHandle file, std::uint64_t offset, char* buffer,
                             std::size_t size) {
  std::unique_lock lock(mutex_);
  if (auto f = enter(CallKind::read, nameOf(file))) raise(*f, "read");
  noteTransfer(CallKind::read, file, buffer, size, offset);
  lock.unlock();
  return target().readAt(file, offset, buffer, size);
}

// Counts as a read, so a fault on the nth read must include seeks.
void TestHost::seek(host::FileHandle file, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::read, nameOf(file))) raise(*f, "seek");
  target().seek(file, offset);
  positions_[file.id].offset = offset;
}

void TestHost::write(host::FileHandle file, std::string_view bytes) {
  std::unique_lock lock(mutex_);
  if (auto f = enter(CallKind::write, nameOf(file))) {
    // Half the bytes, rounded down, reach the file before the error: 3 of 7. Callers can thus be
    // tested against a torn write.
    if (*f == kShortWrite) target().write(file, bytes.substr(0, bytes.size() / 2));
    raise(*f, "write");
  }
  Position& position = positions_[file.id];
  // An appending write lands at the file's present end, wherever earlier writes left it. Asking
  // the target directly keeps this out of the call log and counts.
  if (position.appends) position.offset = target().identify(file).size;
  noteTransfer(CallKind::write, file, bytes.data(), bytes.size(), position.offset);
  // Moved on before the lock is released, so that an overlapping write is noted at the offset
  // after this one.
  position.offset += bytes.size();
  lock.unlock();
  target().write(file, bytes);
}

void TestHost::close(host::FileHandle file) {
  std::lock_guard lock(mutex_);
  // Taken before the handle is forgotten, since enter still needs it.
  std::string name = nameOf(file);
  std::erase_if(handles_, [&](const auto& h) { return h.first == file.id; });
  handleFiles_.erase(file.id);
  positions_.erase(file.id);
  if (crashed_) {
    target().close(file);  // the descriptor goes with the process all the same
    throw SimulatedCrash{};
  }
  if (auto f = enter(CallKind::close, name)) {
    target().close(file);  // the handle is released all the same, as close(2) does
    raise(*f, "close");
  }
  target().close(file);
}

void TestHost::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::remove, name)) raise(*f, "delete " + name);
  std::optional<FileNumber>& entry = currentEntry(keyOf(name));
  target().remove(name);
  // Reached only if the real delete succeeded. The durable entry stays until the directory is
  // synced, so a power cut before then brings the file back.
  entry.reset();
}

void TestHost::rename(const std::string& from, const std::string& to) {
  moveEntry(from, to, [&] { target().rename(from, to); });
}

void TestHost::replace(const std::string& from, const std::string& to) {
  moveEntry(from, to, [&] { target().replace(from, to); });
}

// Shared by rename and replace, which differ only in `move`. Faults match the old name, not the
// new one.
void TestHost::moveEntry(const std::string& from, const std::string& to,
                         const std::function<void()>& move) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::rename, from)) raise(*f, "rename " + from);
  std::string source = keyOf(from);
  std::string target = keyOf(to);
  // Both names must be met before the move, while the disk still shows what each led to.
  currentEntry(source);
  currentEntry(target);
  move();
  // If A led to file 3 and B to file 4, B now leads to 3 and A to nothing, while the durable names
  // still say 3 and 4. A move that throws leaves the entries alone.
  currentEntries_[target] = currentEntries_[source];
  currentEntries_[source].reset();
}

host::PathKind TestHost::pathKind(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::inspect, name)) raise(*f, "inspect " + name);
  return target().pathKind(name);
}

// The subject for faults is `to`, not `from`.
bool TestHost::sameFileSystem(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::inspect, to)) raise(*f, "inspect " + to);
  return target().sameFileSystem(from, to);
}

void TestHost::truncate(host::FileHandle file, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::truncate, nameOf(file))) raise(*f, "truncate");
  // Durable content keeps its old length until the file is synced.
  target().truncate(file, size);
}

void TestHost::sync(host::FileHandle file) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::sync, nameOf(file))) raise(*f, "sync");
  target().sync(file);
  FileNumber synced = fileOfHandle(file);
  // Any current name of the file will do for reading it back. A file with no name left, deleted
  // while open, has no content stored.
  for (const auto& [key, entry] : currentEntries_) {
    if (entry == synced) {
      fs::path path = pathOfUtf8(key).is_absolute() ? pathOfUtf8(key)
                                                    : fs::path(boardDirectory_) / pathOfUtf8(key);
      durableContent_[synced] = contentOf(path);
      break;
    }
  }
}

void TestHost::syncDirectory(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::sync, name.empty() ? "." : name)) raise(*f, "sync directory");
  target().syncDirectory(name);
  // `name` is an entry in the directory to sync, not the directory: "sub/A" syncs "sub", and an
  // empty name the board.
  std::string directory = name.empty() ? std::string() : parentKey(keyOf(name));
  for (const auto& [key, entry] : currentEntries_) {
    // Empty entries are copied too, which makes deletions durable. Only direct children count, so
    // a move between directories needs both synced.
    if (parentKey(key) == directory) durableEntries_[key] = entry;
  }
}

host::FileIdentity TestHost::identify(host::FileHandle file) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::inspect, nameOf(file))) raise(*f, "inspect");
  return target().identify(file);
}

std::optional<host::FileIdentity> TestHost::identify(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::inspect, name)) raise(*f, "inspect " + name);
  return target().identify(name);
}

void TestHost::checkWritableFile(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::inspect, name)) raise(*f, "check " + name);
  target().checkWritableFile(name);
}

void TestHost::checkWritableDirectory(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::inspect, name.empty() ? "." : name)) raise(*f, "check directory");
  target().checkWritableDirectory(name);
}

void TestHost::lockBoard() {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::lock, ".")) raise(*f, "lock the board directory");
  target().lockBoard();
}

host::ArchiverOutcome TestHost::runArchiver(const host::ArchiverCall& call) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(CallKind::spawn, call.program)) raise(*f, "start " + call.program);
  // A test's own archiver replaces the real process, but the call is logged and can fail as a
  // spawn either way.
  if (archiver) return archiver(call);
  return target().runArchiver(call);
}

bool TestHost::writeScreen(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // A lost screen is reported by returning false, not by throwing. Only the first reason is kept.
  if (std::optional<int> failure = enter(CallKind::screen, "screen")) {
    if (!screenLost_) screenLost_ = std::strerror(*failure);
    return false;
  }
  screen.append(bytes);
  return true;
}

void TestHost::writeDiagnostic(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Shares the screen count with writeScreen, so it can use up a fault meant for the nth screen
  // call. A failure here just drops the text.
  if (enter(CallKind::screen, "diagnostic")) return;
  diagnostics.append(bytes);
}

}  // namespace vestra::testkit
