#include "host/PosixHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "core/RunError.h"
#include "host/HostErrors.h"
#include "host/PosixShared.h"

namespace vestra::host {
namespace posix {

int openRetrying(const char* path, int flags) {
  return uninterrupted([&] { return ::open(path, flags, 0666); });
}

namespace {

// Why a name that exists is refused for writing, or nothing when it is a regular file.
const char* refusalOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  return "is not a regular file";
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      0, static_cast<std::uint64_t>(st.st_size)};
}

// Whether `path` still names the file `opened` is (a link is not followed).
bool stillNamed(const std::string& path, const struct stat& opened) {
  struct stat named;
  return ::lstat(path.c_str(), &named) == 0 && identityOf(named).sameFileAs(identityOf(opened));
}

}  // namespace
}  // namespace posix

using namespace posix;

FileHandle PosixHost::open(const std::string& name, OpenMode mode) {
  Resolved target = resolve(name);
  std::string place = "open " + storedSpelling(name, target.path, target.exists);
  struct stat st = target.entry;
  bool present = target.exists;
  bool followsLinks = mode == OpenMode::read || mode == OpenMode::probe;
  if (present && !followsLinks) {
    if (const char* refusal = refusalOf(st))
      throw core::RunError(core::error::kAccess, place, refusal);
  }
  // Non-blocking, so that a FIFO or a device never holds the run; the fstat below refuses it.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::output:
      // Truncated only once the handle proved to be a file of one name: a hard link to
      // another file keeps that file's bytes.
      flags |= O_WRONLY | O_CREAT | O_NOFOLLOW;
      break;
    case OpenMode::fresh:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case OpenMode::own:
      flags |= O_RDONLY | O_NOFOLLOW;
      break;
    case OpenMode::append:
      flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
      break;
    case OpenMode::record:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case OpenMode::update:
      flags |= O_RDWR | O_NOFOLLOW;
      break;
    case OpenMode::read:
      flags |= O_RDONLY;
      break;
    case OpenMode::probe:
      // A missing file is created where the name stands, never where a dangling link points.
      flags |= present ? O_RDWR : O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  int fd = openBoardFile(target.path.c_str(), flags);
  if (fd < 0) {
    int failure = errno;
    struct stat now;
    // A link swapped in after the look above, or a socket (which no open reaches).
    if (failure == ELOOP) throw core::RunError(core::error::kAccess, place, "is a symbolic link");
    if (failure == ENXIO && ::stat(target.path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode)) {
      throw core::RunError(core::error::kAccess, place, "is a socket");
    }
    fail(failure, place, target.path);
  }
  const char* refusal = nullptr;
  if (::fstat(fd, &st) != 0) {
    refusal = "cannot be inspected";
  } else if (!S_ISREG(st.st_mode)) {
    refusal = refusalOf(st);
  } else if (!followsLinks && (st.st_nlink != 1 || !stillNamed(target.path, st))) {
    // A link count read after the open may already be one again: whoever linked a file
    // outside the board in under the name took the link away. The name must still lead
    // to the file opened, which then has no other.
    refusal = "has another name (a hard link)";
  } else if (mode == OpenMode::own && st.st_uid != ::geteuid()) {
    refusal = "belongs to another user";
  } else if (mode == OpenMode::own && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "may be written by others than its owner";
  }
  if (refusal != nullptr) {
    ::close(fd);
    throw core::RunError(core::error::kAccess, place, refusal);
  }
  if (mode == OpenMode::output && uninterrupted([&] { return ::ftruncate(fd, 0); }) != 0) {
    int failure = errno;
    ::close(fd);
    fail(failure, place, target.path);
  }
  if (!present && (flags & O_CREAT) != 0) entryAdded(target.path);
  return FileHandle{fd};
}

int PosixHost::openBoardFile(const char* path, int flags) {
  return openRetrying(path, flags);
}

std::size_t PosixHost::read(FileHandle file, char* buffer, std::size_t size) {
  ssize_t n = uninterrupted([&] { return ::read(file.id, buffer, size); });
  if (n < 0) throw core::RunError(errorNumberForErrno(errno, true), "read", std::strerror(errno));
  return static_cast<std::size_t>(n);
}

std::size_t PosixHost::readAt(FileHandle file, std::uint64_t offset, char* buffer,
                              std::size_t size) {
  ssize_t n =
      uninterrupted([&] { return ::pread(file.id, buffer, size, static_cast<off_t>(offset)); });
  if (n < 0) throw core::RunError(errorNumberForErrno(errno, true), "read", std::strerror(errno));
  return static_cast<std::size_t>(n);
}

void PosixHost::seek(FileHandle file, std::uint64_t offset) {
  if (::lseek(file.id, static_cast<off_t>(offset), SEEK_SET) < 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "seek", std::strerror(errno));
  }
}

void PosixHost::write(FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file.id, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw core::RunError(errorNumberForErrno(errno, true), "write", std::strerror(errno));
    }
    if (n == 0) throw core::RunError(core::error::kDiskFull, "write", "nothing was written");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PosixHost::close(FileHandle file) {
  if (::close(file.id) != 0 && errno != EINTR) {
    throw core::RunError(errorNumberForErrno(errno, true), "close", std::strerror(errno));
  }
}

void PosixHost::remove(const std::string& name) {
  if (name.empty()) throw core::RunError(core::error::kIllegalCall, "delete", "no name");
  Resolved target = resolve(name);
  if (::unlink(target.path.c_str()) != 0) fail(errno, "delete " + name, target.path);
  entryRemoved(target.path);
}

int PosixHost::renameWithoutReplacing(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

void PosixHost::rename(const std::string& from, const std::string& to) {
  Resolved source = resolve(from);
  Resolved target = resolve(to);
  std::string place = "rename " + from + " -> " + to;
  if (!source.exists) fail(ENOENT, place, source.path);
  if (target.exists) fail(EEXIST, place, target.path);
  if (kindOf(parentOf(target.path)) != PathKind::directory) fail(ENOENT, place, target.path);
  if (renameWithoutReplacing(source.path.c_str(), target.path.c_str()) != 0) {
    if (errno != EINVAL && errno != ENOSYS) fail(errno, place, target.path);
    // A file system without no-replace renames: a hard link never replaces either. The file
    // is never left under both names: a failed unlink takes the link back.
    if (::link(source.path.c_str(), target.path.c_str()) != 0) fail(errno, place, target.path);
    if (::unlink(source.path.c_str()) != 0) {
      int failure = errno;
      ::unlink(target.path.c_str());
      fail(failure, place, source.path);
    }
  }
  entryRemoved(source.path);
  entryAdded(target.path);
}

void PosixHost::replace(const std::string& from, const std::string& to) {
  Resolved source = resolve(from);
  Resolved target = resolve(to);
  if (::rename(source.path.c_str(), target.path.c_str()) != 0) {
    fail(errno, "rename " + from + " -> " + to, target.path);
  }
  entryRemoved(source.path);
  entryAdded(target.path);
}

PathKind PosixHost::pathKind(const std::string& name) {
  Resolved target = resolve(name);
  if (!target.exists) return PathKind::missing;
  if (S_ISREG(target.entry.st_mode)) return PathKind::file;
  if (S_ISDIR(target.entry.st_mode)) return PathKind::directory;
  PathKind kind = kindOf(target.path);  // where a link leads
  // A dangling link still takes the name: a rename onto it fails like one onto a file.
  return kind == PathKind::missing ? PathKind::other : kind;
}

bool PosixHost::sameFileSystem(const std::string& from, const std::string& to) {
  struct stat a;
  struct stat b;
  if (::stat(resolve(from).path.c_str(), &a) != 0) return true;
  if (::stat(parentOf(resolve(to).path).c_str(), &b) != 0) return true;
  return a.st_dev == b.st_dev;
}

void PosixHost::truncate(FileHandle file, std::uint64_t size) {
  if (uninterrupted([&] { return ::ftruncate(file.id, static_cast<off_t>(size)); }) != 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "truncate", std::strerror(errno));
  }
}

namespace {
// The bytes and the size, which is all a night reads back; the times and the mode are left
// to the file system's own pace, which spares a journal commit where the size stays.
int syncData(int fd) {
#if defined(__linux__)
  return ::fdatasync(fd);
#else
  return ::fsync(fd);
#endif
}
}  // namespace

void PosixHost::sync(FileHandle file) {
  // A run's first sync is its journal's, and the rounds follow within milliseconds: their
  // threads start beside this wait rather than in the first round's.
  syncs_.startThreads();
  syncFile(file);
}

void PosixHost::syncFile(FileHandle file) {
  if (uninterrupted([&] { return syncData(file.id); }) != 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "sync", std::strerror(errno));
  }
}

void PosixHost::startWriteBack(FileHandle file) {
#if defined(SYNC_FILE_RANGE_WRITE)
  // Only a hint: the fsync that follows is what makes the file durable.
  ::sync_file_range(file.id, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

void PosixHost::syncRound(const std::vector<FileHandle>& files,
                          const std::vector<std::string>& directories) {
  for (FileHandle file : files) startWriteBack(file);
  std::vector<std::function<void()>> calls;
  for (FileHandle file : files) calls.emplace_back([this, file] { syncFile(file); });
  // Names are resolved here, by the caller's thread; a directory that two names share is
  // synced once.
  std::vector<std::string> paths;
  for (const std::string& name : directories) {
    std::string path = directoryOf(name);
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
    paths.push_back(path);
    calls.emplace_back([this, name, path] { syncDirectoryAt(name, path); });
  }
  // The syncs wait on the disk, not on a processor: they go out together even on one.
  syncs_.run(calls);
}

void PosixHost::startSyncs(const std::vector<FileHandle>& files,
                           const std::vector<std::string>& directories) {
  for (FileHandle file : files) startWriteBack(file);
  // Resolved by the caller's thread, as in a round.
  std::vector<std::pair<std::string, std::string>> paths;
  for (const std::string& name : directories) paths.emplace_back(name, directoryOf(name));
  syncs_.start({[this, files, paths] {
    for (FileHandle file : files) syncFile(file);
    for (const auto& [name, path] : paths) syncDirectoryAt(name, path);
  }});
}

void PosixHost::finishSyncs() {
  syncs_.finish();
}

void PosixHost::syncDirectory(const std::string& name) {
  syncDirectoryAt(name, directoryOf(name));
}

void PosixHost::syncDirectoryAt(const std::string& name, const std::string& directory) const {
  std::string place = "sync directory of " + (name.empty() ? std::string(".") : name);
  int fd = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(errno, place, directory);
  int result = uninterrupted([&] { return ::fsync(fd); });
  int failure = errno;
  ::close(fd);
  // Some file systems cannot sync a directory: their entries are as durable as they get.
  if (result != 0 && failure != EINVAL) fail(failure, place, directory);
}

FileIdentity PosixHost::identify(FileHandle file) {
  struct stat st;
  if (::fstat(file.id, &st) != 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "inspect", std::strerror(errno));
  }
  return identityOf(st);
}

std::optional<FileIdentity> PosixHost::identify(const std::string& name) {
  std::string path = resolve(name).path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(errno, "inspect " + name, path);
  }
  return identityOf(st);
}

namespace {

// The effective user may create, rename and remove names in `directory`.
void checkDirectoryAt(const std::string& directory, const std::string& place) {
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    int failure = errno == ENOENT ? ENOTDIR : errno;
    throw core::RunError(errorNumberForErrno(failure, false), place, std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    throw core::RunError(core::error::kPathNotFound, place, std::strerror(ENOTDIR));
  }
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw core::RunError(errorNumberForErrno(errno, true), place, std::strerror(errno));
  }
}

}  // namespace

void PosixHost::checkWritableFile(const std::string& name) {
  Resolved target = resolve(name);
  std::string place = "check " + storedSpelling(name, target.path, target.exists);
  if (target.exists) {
    if (const char* refusal = refusalOf(target.entry)) {
      throw core::RunError(core::error::kAccess, place, refusal);
    }
    if (target.entry.st_nlink != 1) {
      throw core::RunError(core::error::kAccess, place, "has another name (a hard link)");
    }
    // Root's open would succeed; a file nobody may write is meant to stay as it is.
    if ((target.entry.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw core::RunError(core::error::kAccess, place, "is read-only");
    }
    // Opening for writing without writing changes nothing, not even the modification time.
    int fd = openRetrying(target.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(errno, place, target.path);
    ::close(fd);
  }
  checkDirectoryAt(parentOf(target.path), place);
}

void PosixHost::checkWritableDirectory(const std::string& name) {
  std::string directory = name.empty() ? boardDirectory_ : resolve(name).path;
  checkDirectoryAt(directory, "check directory " + absolutePath(directory));
}

std::optional<ForeignDirectory> PosixHost::foreignDirectory(const std::string& name) {
  if (::geteuid() != 0) return std::nullopt;
  std::string directory = name.empty() ? boardDirectory_ : resolve(name).path;
  struct stat st;
  // Where a link leads: that is where the run would write.
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  bool ownedByOther = st.st_uid != 0;
  if (!ownedByOther && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::nullopt;
  ForeignDirectory foreign;
  char* absolute = ::realpath(directory.c_str(), nullptr);
  foreign.path = absolute != nullptr ? absolute : directory;
  std::free(absolute);
  foreign.owner = std::to_string(st.st_uid);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0') {
    foreign.owner = found->pw_name;
  }
  foreign.ownedByOther = ownedByOther;
  foreign.mode = static_cast<unsigned>(st.st_mode & 07777);
  return foreign;
}

}  // namespace vestra::host
