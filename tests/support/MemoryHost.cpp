/*
 * Keeps a board as a map from upper-case keys to entries, where a file's entry shares its bytes
 * with the handles open on it. The file calls turn a name into a key, check that the directory
 * above is there, and then work on the map or on a handle, throwing RunError where a file system
 * would refuse. One mutex covers the map, the handles and the records. The public calls take it
 * and the private helpers count on it being held; as it is not recursive, a call that holds it
 * must not call another public one that locks.
 */
#include "support/MemoryHost.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "core/RunError.h"

namespace vestra::testkit {

namespace error = core::error;
using core::RunError;

namespace {

// Only a to z change, whatever the locale; other bytes stay as they are in the key.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The last part of a key.
std::string lastPart(const std::string& key) {
  auto at = key.find_last_of('\\');
  return at == std::string::npos ? key : key.substr(at + 1);
}

// Update counts as writing although it creates nothing, so this test and the one for creating in
// open() differ.
bool writes(host::OpenMode mode) {
  return mode != host::OpenMode::read && mode != host::OpenMode::own;
}

// As this does not return, callers go on to use what they looked up as present.
[[noreturn]] void missing(const std::string& place) {
  throw RunError(error::kFileNotFound, place, "No such file or directory");
}

}  // namespace

// The list starts with one empty part so that back() is valid from the first character on.
std::vector<std::string> MemoryHost::partsOf(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '\\' || c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  // Doubled, leading and trailing separators leave empty parts, so "\ARCH//./X" comes down to ARCH
  // and X. A ".." is not resolved; it stays a part like any other.
  std::erase_if(parts, [](const std::string& part) { return part.empty() || part == "."; });
  return parts;
}

// The empty key stands for the top directory: "", "\" and "." all give it. It has no entry in the
// map, so callers test for it before they look anything up.
std::string MemoryHost::keyOf(const std::string& name) {
  std::string key;
  for (const std::string& part : partsOf(name)) {
    if (!key.empty()) key += '\\';
    for (char c : part) key += upper(c);
  }
  return key;
}

std::string MemoryHost::parentKey(const std::string& key) {
  auto at = key.find_last_of('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

const MemoryHost::Entry* MemoryHost::find(const std::string& key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

// Climbs until it meets an existing entry, then adds the missing parts from the key. With a
// directory "Arch" on the board, the key ARCH\NEW.LOG gives "Arch/NEW.LOG".
std::string MemoryHost::spellingOf(const std::string& key) const {
  if (key.empty()) return ".";
  if (const Entry* entry = find(key)) return entry->name;
  std::string parent = parentKey(key);
  std::string last = lastPart(key);
  return parent.empty() ? last : spellingOf(parent) + "/" + last;
}

// A file standing where the directory should be counts as a missing path too. A key at the top has
// no directory to check.
void MemoryHost::needParent(const std::string& key, const std::string& place) const {
  std::string parent = parentKey(key);
  if (parent.empty()) return;
  const Entry* entry = find(parent);
  if (entry == nullptr || entry->file) {
    throw RunError(error::kPathNotFound, place, "No such file or directory");
  }
}

std::string MemoryHost::spellingIn(const std::string& parentKey, const std::string& part) const {
  return parentKey.empty() ? part : spellingOf(parentKey) + "/" + part;
}

// The number belongs to the File and not to the entry, so a renamed file keeps its identity while
// a new one under an old name gets another.
MemoryHost::Entry& MemoryHost::addFile(const std::string& key, const std::string& spelling) {
  Entry entry{spelling, std::make_shared<File>()};
  entry.file->number = nextFile_++;
  return entries_[key] = std::move(entry);
}

// Works from the top down, so that each directory finds its parent's entry and takes over its
// spelling. When a file stands in the way it throws, and the directories made up to there remain.
void MemoryHost::addDirectories(const std::string& name) {
  std::string key;
  for (const std::string& part : partsOf(name)) {
    std::string parent = key;
    // With an empty key the leading separator falls away in keyOf, so the first part needs no case
    // of its own.
    key = keyOf(key + "\\" + part);
    if (const Entry* entry = find(key)) {
      if (entry->file) throw std::logic_error("a file stands where a directory is wanted: " + name);
      continue;
    }
    entries_[key] = Entry{spellingIn(parent, part), nullptr, nextFile_++};
  }
}

// ---- the test's side ----

void MemoryHost::put(const std::string& name, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> parts = partsOf(name);
  if (parts.empty()) throw std::logic_error("no file name");
  std::string parent = parentKey(keyOf(name));
  // For a name without a separator npos + 1 wraps to 0, which leaves an empty name and makes no
  // directory.
  addDirectories(name.substr(0, name.find_last_of("\\/") + 1));
  std::string key = keyOf(name);
  auto found = entries_.find(key);
  // The test's own spelling: a board made by someone else has names in any case.
  if (found == entries_.end()) addFile(key, spellingIn(parent, parts.back()));
  Entry& entry = entries_[key];
  if (!entry.file) throw std::logic_error("a directory stands where a file is wanted: " + name);
  // The bytes change inside the same File: handles already open on it see the new content, and its
  // identity stays.
  entry.file->bytes.assign(bytes);
}

void MemoryHost::makeDirectory(const std::string& name) {
  std::lock_guard lock(mutex_);
  addDirectories(name);
}

std::optional<std::string> MemoryHost::get(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = find(keyOf(name));
  if (entry == nullptr || !entry->file) return std::nullopt;
  return entry->file->bytes;
}

std::map<std::string, std::string> MemoryHost::snapshot() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> files;
  for (const auto& [key, entry] : entries_) {
    std::string name = std::filesystem::path(entry.name).make_preferred().string();
    files[name] = entry.file ? entry.file->bytes : "<dir>";
  }
  return files;
}

std::vector<std::string> MemoryHost::createdFiles() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::vector<std::string> MemoryHost::readFiles() const {
  std::lock_guard lock(mutex_);
  return read_;
}

std::vector<std::string> MemoryHost::removedFiles() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

// ---- the calls ----

MemoryHost::Handle& MemoryHost::handleOf(host::FileHandle file) {
  // Ids are handed out by a rising counter and not used again, so a handle kept after its close
  // fails here instead of reaching another file. The reference returned holds only until that
  // handle is closed.
  auto found = handles_.find(file.id);
  if (found == handles_.end()) throw RunError(error::kInternal, "no such file", "memory host");
  return found->second;
}

host::FileHandle MemoryHost::open(const std::string& name, host::OpenMode mode) {
  std::lock_guard lock(mutex_);
  std::string place = "open " + name;
  std::string key = keyOf(name);
  if (key.empty()) throw RunError(error::kAccess, place, "is a directory");
  needParent(key, place);
  auto found = entries_.find(key);
  if (found != entries_.end() && !found->second.file) {
    throw RunError(error::kAccess, place, "is a directory");
  }
  // Read, update and own need a file that is there. The other modes create one, and fresh insists
  // on being the one that does.
  bool creates =
      mode != host::OpenMode::read && mode != host::OpenMode::update && mode != host::OpenMode::own;
  if (mode == host::OpenMode::fresh && found != entries_.end()) {
    throw RunError(error::kAccess, place, "File exists");
  }
  if (found == entries_.end()) {
    if (!creates) missing(place);
    addFile(key, spellingOf(key));
    found = entries_.find(key);
    created_.push_back(name);
  }
  File& file = *found->second.file;
  // Emptied only after the checks above, so a refused open leaves the content alone. Other handles
  // on the file find it empty from here on.
  if (mode == host::OpenMode::output) file.bytes.clear();
  int id = nextHandle_++;
  handles_[id] =
      Handle{found->second.file, name, 0, writes(mode), mode == host::OpenMode::append, false};
  return host::FileHandle{id};
}

// Serves both read and readAt and does not touch the position; read moves that itself.
std::size_t MemoryHost::copyOut(Handle& handle, std::uint64_t offset, char* buffer,
                                std::size_t size) {
  const std::string& bytes = handle.file->bytes;
  // This has to come before the subtraction, which would wrap for an offset past the end. With 10
  // bytes, an offset of 8 and room for 4, the result is 2.
  if (offset >= bytes.size()) return 0;
  std::size_t got = std::min<std::size_t>(size, bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, bytes.data() + offset, got);
  // Noted once for each opening and only when bytes came out, so opening a file or reading an
  // empty one leaves no record.
  if (got > 0 && !handle.readFrom) {
    handle.readFrom = true;
    read_.push_back(handle.name);
  }
  return got;
}

std::size_t MemoryHost::read(host::FileHandle file, char* buffer, std::size_t size) {
  std::lock_guard lock(mutex_);
  Handle& handle = handleOf(file);
  std::size_t got = copyOut(handle, handle.position, buffer, size);
  handle.position += got;
  return got;
}

std::size_t MemoryHost::readAt(host::FileHandle file, std::uint64_t offset, char* buffer,
                               std::size_t size) {
  std::lock_guard lock(mutex_);
  // The position stays where it was, so threads can read through one handle without disturbing
  // each other's offsets.
  return copyOut(handleOf(file), offset, buffer, size);
}

void MemoryHost::seek(host::FileHandle file, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  handleOf(file).position = offset;
}

void MemoryHost::write(host::FileHandle file, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Handle& handle = handleOf(file);
  if (!handle.writes) throw RunError(error::kAccess, "write", "not open for writing");
  std::string& content = handle.file->bytes;
  // An appending handle goes to the present end at each write, whatever a seek or another handle's
  // write did before.
  if (handle.appends) handle.position = content.size();
  // With 4 bytes of content, 3 bytes written at position 6 make it 9 long. A write that ends
  // inside the content leaves the rest after it.
  auto at = static_cast<std::size_t>(handle.position);
  // A write past the end leaves zeroes between, as a file system does.
  if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
  std::memcpy(content.data() + at, bytes.data(), bytes.size());
  handle.position += bytes.size();
}

void MemoryHost::close(host::FileHandle file) {
  std::lock_guard lock(mutex_);
  // Drops the handle's share of the File; for a removed file the last close frees the bytes.
  // Closing twice is an error.
  if (handles_.erase(file.id) == 0) throw RunError(error::kInternal, "close", "no such file");
}

void MemoryHost::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (keyOf(name).empty()) throw RunError(error::kIllegalCall, "delete", "no name");
  std::string place = "delete " + name;
  std::string key = keyOf(name);
  needParent(key, place);
  auto found = entries_.find(key);
  if (found == entries_.end()) missing(place);
  if (!found->second.file) throw RunError(error::kAccess, place, "is a directory");
  // Only the name goes. Handles still open keep the File, and the name is free at once for a new
  // one. The removal is recorded after it worked, so failed ones do not show.
  entries_.erase(found);
  removed_.push_back(name);
}

void MemoryHost::rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  std::string place = "rename " + from + " -> " + to;
  std::string source = keyOf(from);
  std::string target = keyOf(to);
  needParent(source, place);
  if (find(source) == nullptr) missing(place);
  needParent(target, place);
  // Unlike replace(), this refuses any existing target, even the source itself spelled in another
  // case.
  if (find(target) != nullptr) throw RunError(error::kAccess, place, "File exists");
  std::string spelling = spellingOf(target);
  // A directory takes what it holds along.
  std::vector<std::pair<std::string, Entry>> moved;
  std::string oldSpelling = find(source)->name;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The separator in the prefix keeps neighbours out: renaming ARCH takes ARCH\X along but not
    // ARCH2.
    if (it->first == source || it->first.starts_with(source + "\\")) {
      moved.emplace_back(target + it->first.substr(source.size()), std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // Put back only after the walk, so that the loop does not meet the new keys. A held name starts
  // with its directory's spelling, which is cut off and exchanged: with "Old" renamed to NEW,
  // "Old/a.txt" becomes "NEW/a.txt".
  for (auto& [key, entry] : moved) {
    entry.name = spelling + entry.name.substr(oldSpelling.size());
    entries_[key] = std::move(entry);
  }
}

void MemoryHost::replace(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  std::string place = "rename " + from + " -> " + to;
  std::string source = keyOf(from);
  std::string target = keyOf(to);
  needParent(source, place);
  auto found = entries_.find(source);
  if (found == entries_.end()) missing(place);
  if (!found->second.file) throw RunError(error::kAccess, place, "is a directory");
  needParent(target, place);
  const Entry* existing = find(target);
  if (existing != nullptr && !existing->file)
    throw RunError(error::kAccess, place, "is a directory");
  // Tested after the checks, so a missing file or a directory still fails when both names are the
  // same.
  if (source == target) return;
  // A replaced file keeps the spelling it had.
  std::string spelling = spellingOf(target);
  Entry entry = std::move(found->second);
  entries_.erase(found);
  entry.name = spelling;
  // The source's File takes the target's place with its own number, so identify() tells the
  // change. Handles open on the former target keep the old bytes. Neither the created nor the
  // removed list notes this.
  entries_[target] = std::move(entry);
}

host::PathKind MemoryHost::pathKind(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::string key = keyOf(name);
  if (key.empty()) return host::PathKind::directory;
  const Entry* entry = find(key);
  if (entry == nullptr) return host::PathKind::missing;
  return entry->file ? host::PathKind::file : host::PathKind::directory;
}

std::string MemoryHost::hostPath(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return spellingOf(keyOf(name));
}

void MemoryHost::truncate(host::FileHandle file, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  Handle& handle = handleOf(file);
  if (!handle.writes) throw RunError(error::kAccess, "truncate", "not open for writing");
  // Cuts the content, or lengthens it with zeroes, and leaves the handle's position as it was.
  handle.file->bytes.resize(static_cast<std::size_t>(size), '\0');
}

void MemoryHost::sync(host::FileHandle file) {
  std::lock_guard lock(mutex_);
  // There is nothing to flush, but the lookup still makes a sync on a closed handle fail.
  handleOf(file);
}

host::FileIdentity MemoryHost::identify(host::FileHandle file) {
  std::lock_guard lock(mutex_);
  const File& target = *handleOf(file).file;
  return host::FileIdentity{0, target.number, 0, target.bytes.size()};
}

std::optional<host::FileIdentity> MemoryHost::identify(const std::string& name) {
  std::lock_guard lock(mutex_);
  const Entry* entry = find(keyOf(name));
  if (entry == nullptr) return std::nullopt;
  // Files and directories draw their numbers from one counter, so the two kinds cannot share one.
  if (!entry->file) return host::FileIdentity{0, entry->directoryNumber, 0, 0};
  return host::FileIdentity{0, entry->file->number, 0, entry->file->bytes.size()};
}

void MemoryHost::checkWritableFile(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::string place = "check " + name;
  std::string key = keyOf(name);
  // A file that does not exist yet passes as long as its directory is there, and nothing is
  // created to find out.
  const Entry* entry = find(key);
  if (key.empty() || (entry != nullptr && !entry->file)) {
    throw RunError(error::kAccess, place, "is a directory");
  }
  needParent(key, place);
}

void MemoryHost::checkWritableDirectory(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::string key = keyOf(name);
  const Entry* entry = find(key);
  if (!key.empty() && (entry == nullptr || entry->file)) {
    throw RunError(error::kPathNotFound, "check directory " + name, "Not a directory");
  }
}

host::ArchiverOutcome MemoryHost::runArchiver(const host::ArchiverCall& call) {
  // No lock is taken here: the archiver gets this host and may call its file methods, which would
  // block on a mutex already held by the same thread.
  if (!archiver) return host::ArchiverOutcome{false, 0, {}};
  return archiver(*this, call);
}

#ifdef _WIN32
std::string_view MemoryHost::directoryWordEnds() const {
  return "\\";
}
bool MemoryHost::slashOptions() const {
  return true;
}
#else
std::string_view MemoryHost::directoryWordEnds() const {
  return "\\/";
}
bool MemoryHost::slashOptions() const {
  return false;
}
#endif

std::optional<std::string> MemoryHost::archiverStart(const host::ArchiverCall& call) const {
  // Agrees with runArchiver: without an archiver there is no command to show.
  if (!archiver) return std::nullopt;
  std::string start = call.program;
  for (const std::string& argument : call.arguments) start += " " + argument;
  return start;
}

bool MemoryHost::writeScreen(std::string_view bytes) {
  // The lock covers the append only. The captured text is a public field, so a test should read it
  // once no thread writes any more.
  std::lock_guard lock(mutex_);
  screen.append(bytes);
  return true;
}

void MemoryHost::writeDiagnostic(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  diagnostics.append(bytes);
}

}  // namespace vestra::testkit
