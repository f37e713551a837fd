/*
 * Plays a night's file operations in memory, without passing its writes, removes or renames on to
 * the target host. names_ leads from a target path to an entry of written_, or to nullopt for a
 * name that is gone; a name it does not hold is still the target's to answer for. opens_ ties each
 * handle to a target handle or to an entry of written_. Removes, renames, replaces and archiver
 * starts are noted in steps_ in their order, and screen and diagnostic output is collected.
 */
#include "host/DryRunHost.h"

#include <algorithm>
#include <cstring>

#include "core/RunError.h"

namespace vestra::host {
namespace {

// A file is kept whole while it is small: counter files, charts, the error log's lines, a
// night's lists; larger ones are only counted.
constexpr std::size_t kKeptBytes = 1 << 20;

// Counts the CR LF pairs that lie whole within this piece, going on two bytes after each; a lone
// LF does not count.
std::uint64_t lineEndsIn(std::string_view bytes) {
  std::uint64_t count = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos;
       at = bytes.find("\r\n", at + 2)) {
    ++count;
  }
  return count;
}

// What `size` bytes from `at` of a virtual file give, as a read there would.
std::size_t copyOut(const std::string& bytes, std::uint64_t at, char* buffer, std::size_t size) {
  // An offset past the end is brought back to it, which keeps the subtraction below from wrapping:
  // offset 12 in 10 bytes gives `from` 10 and 0 bytes read.
  std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(at, bytes.size()));
  std::size_t got = std::min(size, bytes.size() - from);
  std::memcpy(buffer, bytes.data() + from, got);
  return got;
}

// The modes that open() answers with an entry of written_, so that the target is never asked to
// open a file in them.
bool writes(OpenMode mode) {
  return mode == OpenMode::output || mode == OpenMode::append || mode == OpenMode::record ||
         mode == OpenMode::update || mode == OpenMode::fresh;
}

}  // namespace

// Keyed by the target's path, so that two spellings it resolves to the same path share one entry.
std::string DryRunHost::keyOf(const std::string& name) const {
  return target().hostPath(name);
}

// False once the content has passed the limit or was never loaded; `bytes` then says nothing about
// the file.
bool DryRunHost::keepsBytes(const Written& file) {
  return file.whole && file.bytes.size() <= kKeptBytes;
}

// Null for a name the night has not touched as well as for one that is gone. The pointer holds
// only until written_ grows.
const DryRunHost::Written* DryRunHost::writtenAs(const std::string& name) const {
  auto entry = names_.find(keyOf(name));
  if (entry == names_.end() || !entry->second) return nullptr;
  return &written_[*entry->second];
}

// Finds the entry for a name or makes one, taking over size and content from the target where
// there is a file. The reference holds only until written_ grows, which is why open() keeps an
// index.
DryRunHost::Written& DryRunHost::writtenFor(const std::string& name, bool truncating) {
  std::string key = keyOf(name);
  auto entry = names_.find(key);
  if (entry != names_.end() && entry->second) {
    Written& file = written_[*entry->second];
    if (truncating) {
      file.bytes.clear();
      file.whole = true;
      file.appended = 0;
      file.lines = 0;
    }
    return file;
  }
  Written file;
  file.name = name;
  // An entry reaching this point holds nullopt: the name is gone for the night. The target may
  // still have the file, so it must not be asked, and the new file starts empty without a size
  // before.
  bool removed = entry != names_.end();
  if (!removed) {
    if (std::optional<FileIdentity> identity = target().identify(name)) {
      file.sizeBefore = identity->size;
      // Old bytes are loaded only when the open keeps them, and up to 1048576 bytes inclusive.
      if (!truncating && identity->size <= kKeptBytes) {
        OpenFile existing(target(), target().open(name, OpenMode::read));
        file.bytes =
            readAtMost(target(), existing.handle(), static_cast<std::size_t>(identity->size));
      } else if (!truncating) {
        // Marks the content as not loaded, so that the empty `bytes` is not taken for an empty
        // file.
        file.whole = false;
      }
    }
  }
  written_.push_back(file);
  names_[key] = written_.size() - 1;
  return written_.back();
}

DryRunHost::Open& DryRunHost::openOf(FileHandle file) {
  auto found = opens_.find(file.id);
  if (found == opens_.end())
    throw core::RunError(core::error::kInternal, "no such file", "dry run");
  return found->second;
}

FileHandle DryRunHost::open(const std::string& name, OpenMode mode) {
  std::lock_guard lock(mutex_);
  std::string key = keyOf(name);
  auto entry = names_.find(key);
  bool virtualFile = entry != names_.end();
  PathKind kind = pathKind(name);
  Open handle;
  // A probe of a missing name makes a virtual file, as a writing mode would; a probe of a present
  // one goes to the branches below.
  if (writes(mode) || (mode == OpenMode::probe && kind == PathKind::missing)) {
    // What the real open would refuse, it refuses here too, without opening anything.
    if (!virtualFile && kind != PathKind::missing) target().checkWritableFile(name);
    if (mode == OpenMode::update && kind == PathKind::missing) {
      throw core::RunError(core::error::kFileNotFound, "open " + name, "No such file or directory");
    }
    if (mode == OpenMode::fresh && kind != PathKind::missing) {
      throw core::RunError(core::error::kAccess, "open " + name, "File exists");
    }
    Written& file = writtenFor(name, mode == OpenMode::output || mode == OpenMode::fresh);
    handle.writes = true;
    handle.appends = mode == OpenMode::append;
    // The position in written_, since a pointer would dangle when a later open adds an entry.
    handle.written = static_cast<std::size_t>(&file - written_.data());
    // An append starts behind everything known of the file: 300 bytes before and 40 appended give
    // 340.
    handle.position = handle.appends ? file.sizeBefore.value_or(0) + file.appended : 0;
  } else if (virtualFile) {
    if (!entry->second) {
      throw core::RunError(core::error::kFileNotFound, "open " + name, "No such file or directory");
    }
    handle.written = *entry->second;
  } else {
    handle.real = target().open(name, mode);
  }
  // Handles are numbered here for both kinds, so a target handle's own number never reaches the
  // caller or clashes with a virtual one.
  int id = nextHandle_++;
  opens_[id] = handle;
  return FileHandle{id};
}

std::size_t DryRunHost::read(FileHandle file, char* buffer, std::size_t size) {
  std::unique_lock lock(mutex_);
  Open& handle = openOf(file);
  if (handle.real) {
    // Copied while the lock is held, since another thread may close the file and erase the entry
    // once it is released. The target then reads without the lock, and a slow read holds up no
    // other call.
    FileHandle real = *handle.real;
    lock.unlock();
    return target().read(real, buffer, size);
  }
  std::size_t got = copyOut(written_[handle.written].bytes, handle.position, buffer, size);
  handle.position += got;
  return got;
}

std::size_t DryRunHost::readAt(FileHandle file, std::uint64_t offset, char* buffer,
                               std::size_t size) {
  std::unique_lock lock(mutex_);
  Open& handle = openOf(file);
  if (handle.real) {
    FileHandle real = *handle.real;
    lock.unlock();
    return target().readAt(real, offset, buffer, size);
  }
  // Leaves the handle's position alone, unlike read(), which moves it on by the bytes it got.
  return copyOut(written_[handle.written].bytes, offset, buffer, size);
}

void DryRunHost::seek(FileHandle file, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  Open& handle = openOf(file);
  if (handle.real) return target().seek(*handle.real, offset);
  handle.position = offset;
}

void DryRunHost::write(FileHandle file, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Open& handle = openOf(file);
  // Must come before `written` is used, which open() does not set for a target handle.
  if (!handle.writes) throw core::RunError(core::error::kAccess, "write", "not open for writing");
  Written& target = written_[handle.written];
  std::uint64_t end = target.sizeBefore.value_or(0) + target.appended;
  // An appending handle adds at the end wherever its position is; another one does so only from
  // the end onwards.
  if (handle.appends || handle.position >= end) {
    target.appended += bytes.size();
    target.lines += lineEndsIn(bytes);
    if (keepsBytes(target)) target.bytes.append(bytes);
    // The piece that passes the limit drops the whole copy; later appends still add to the size
    // and the line count.
    if (target.bytes.size() > kKeptBytes) {
      target.bytes.clear();
      target.whole = false;
    }
  } else if (keepsBytes(target)) {
    // Within the file, as the counter files are written: in place.
    auto at = static_cast<std::size_t>(handle.position);
    if (target.bytes.size() < at + bytes.size()) target.bytes.resize(at + bytes.size());
    std::memcpy(target.bytes.data() + at, bytes.data(), bytes.size());
    // Only the part beyond the end is growth: 20 bytes at 90 in a file of 100 add 10.
    if (at + bytes.size() > end) target.appended += at + bytes.size() - end;
  }
  handle.position += bytes.size();
}

void DryRunHost::truncate(FileHandle file, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  Written& target = written_[openOf(file).written];
  if (keepsBytes(target)) target.bytes.resize(static_cast<std::size_t>(size));
}

void DryRunHost::close(FileHandle file) {
  std::lock_guard lock(mutex_);
  auto found = opens_.find(file.id);
  // Closing an unknown or already closed handle does nothing, while the other operations throw
  // through openOf().
  if (found == opens_.end()) return;
  // Taken out first, as the erase destroys the entry that holds it.
  std::optional<FileHandle> real = found->second.real;
  opens_.erase(found);
  if (real) target().close(*real);
}

void DryRunHost::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (pathKind(name) == PathKind::missing) {
    throw core::RunError(core::error::kFileNotFound, "delete " + name, "No such file or directory");
  }
  auto entry = names_.find(keyOf(name));
  // A file the night itself made counts as not there before. The missing case was refused above,
  // so a found entry holds an index here.
  bool existed = entry == names_.end() || written_[*entry->second].sizeBefore.has_value();
  steps_.push_back(Step{Step::remove, name, {}, existed});
  names_[keyOf(name)] = std::nullopt;
}

void DryRunHost::rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  std::string place = "rename " + from + " -> " + to;
  if (pathKind(from) == PathKind::missing) {
    throw core::RunError(core::error::kFileNotFound, place, "No such file or directory");
  }
  if (pathKind(to) != PathKind::missing)
    throw core::RunError(core::error::kAccess, place, "File exists");
  // Noted only after both checks, so a refused rename leaves no step behind.
  steps_.push_back(Step{Step::rename, from, to});
  // The file goes on under its new name; what it holds is still the real one's.
  auto source = names_.find(keyOf(from));
  if (source != names_.end() && source->second) {
    names_[keyOf(to)] = source->second;
  } else {
    // An untouched target file gets an entry without its bytes, marked as moved rather than
    // written.
    Written moved;
    moved.name = to;
    moved.sizeBefore = 0;
    moved.whole = false;
    moved.moved = true;
    written_.push_back(moved);
    names_[keyOf(to)] = written_.size() - 1;
  }
  // The old name is kept as gone, not erased: without an entry the lookups would ask the target,
  // where the file still stands.
  names_[keyOf(from)] = std::nullopt;
}

void DryRunHost::replace(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  steps_.push_back(Step{Step::replace, from, to});
  auto source = names_.find(keyOf(from));
  if (source != names_.end() && source->second) {
    // The entry keeps its content and index, so handles already open on it stay good under the new
    // name.
    written_[*source->second].name = to;
    names_[keyOf(to)] = source->second;
  }
  names_[keyOf(from)] = std::nullopt;
}

PathKind DryRunHost::pathKind(const std::string& name) {
  auto entry = names_.find(keyOf(name));
  // An entry decides alone, even against the target; a name that is gone is missing though the
  // real file is still there.
  if (entry != names_.end()) return entry->second ? PathKind::file : PathKind::missing;
  return target().pathKind(name);
}

FileIdentity DryRunHost::identify(FileHandle file) {
  std::lock_guard lock(mutex_);
  Open& handle = openOf(file);
  if (handle.real) return target().identify(*handle.real);
  return virtualIdentity(handle.written);
}

std::optional<FileIdentity> DryRunHost::identify(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto entry = names_.find(keyOf(name));
  if (entry == names_.end()) return target().identify(name);
  if (!entry->second) return std::nullopt;
  return virtualIdentity(*entry->second);
}

FileIdentity DryRunHost::virtualIdentity(std::size_t written) const {
  // A number no real file has, and the size the night's writes have given it.
  const Written& target = written_[written];
  // The shift binds before the |, so the entry's index sits in the low bits: entry 3 gives 2^40 +
  // 3. Each entry thus has its own number and keeps it under a new name.
  return FileIdentity{0, std::uint64_t{1} << 40 | written, 0,
                      target.sizeBefore.value_or(0) + target.appended};
}

void DryRunHost::checkWritableFile(const std::string& name) {
  if (names_.count(keyOf(name))) return;  // the night's own file by now
  target().checkWritableFile(name);
}

ArchiverOutcome DryRunHost::runArchiver(const ArchiverCall& call) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> start = target().archiverStart(call);
  // Without a start from the target the step names the program as the call gave it, with the note
  // that it was not found.
  steps_.push_back(Step{Step::start, start.value_or(call.program), start ? "" : "not found"});
  ArchiverOutcome outcome;
  outcome.found = start.has_value();
  // As PKZIP -M would, it takes the file it is given.
  if (outcome.found && !call.arguments.empty()) names_[keyOf(call.arguments.back())] = std::nullopt;
  return outcome;
}

bool DryRunHost::writeScreen(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  screen_.append(bytes);
  return true;
}

void DryRunHost::writeDiagnostic(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  diagnostics_.append(bytes);
}

}  // namespace vestra::host
