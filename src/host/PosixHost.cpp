#include "host/PosixHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "core/RunError.h"
#include "host/HostErrors.h"

extern char** environ;

// A 32-bit off_t would cut sizes and offsets past 2 GiB; a 32-bit time_t ends in 2038. The
// build sets _FILE_OFFSET_BITS=64 and _TIME_BITS=64 where the C library needs them.
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed (_FILE_OFFSET_BITS=64)");
static_assert(sizeof(std::time_t) == 8, "64-bit times needed (_TIME_BITS=64)");

namespace vestra::host {
namespace {

volatile std::sig_atomic_t breakFlag = 0;
// Standard output was closed when the program started (it is the null device now, so that
// no file the run opens can take its place).
bool outputWasClosed = false;

extern "C" void onBreak(int) {
  breakFlag = 1;
}

// What the archiver writes to its standard error is kept up to this much for the diagnostic.
constexpr std::size_t kKeptErrorOutput = 4096;

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCased(std::string text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

PathKind kindOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::file;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string joinPath(const std::string& directory, const std::string& entry) {
  if (directory.empty() || directory == ".") return entry;
  if (directory.back() == '/') return directory + entry;
  return directory + "/" + entry;
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A DOS name for the operator, its last part as the entry that holds it is spelled, where
// one does: a message about "vestra.upl" names that entry, not the name it was asked for.
std::string storedSpelling(const std::string& name, const std::string& path, bool exists) {
  if (!exists) return name;
  std::size_t last = name.find_last_of("\\/");
  return name.substr(0, last == std::string::npos ? 0 : last + 1) + baseNameOf(path);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string(1, '.') : path;
}

std::string currentDirectory() {
  std::string current(4096, '\0');
  if (::getcwd(current.data(), current.size()) == nullptr) return {};
  current.resize(std::strlen(current.c_str()));
  return current;
}

// A path for messages: one that holds wherever the operator reads them ("." would not).
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string current = currentDirectory();
  if (current.empty()) return path;
  return path == "." ? current : joinPath(current, path);
}

// Why a name that exists is refused for writing, or nothing when it is a regular file.
const char* refusalOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return nullptr;
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  return "is not a regular file";
}

// Makes a system call again for as long as a signal (the keyboard break) interrupts it.
template <typename Call>
auto uninterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

int openRetrying(const char* path, int flags) {
  return uninterrupted([&] { return ::open(path, flags, 0666); });
}

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      0, static_cast<std::uint64_t>(st.st_size)};
}

// The program on PATH that runArchiver would start: only absolute directories count.
std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t colon = directories.find(':', start);
    if (colon == std::string::npos) colon = directories.size();
    std::string directory = directories.substr(start, colon - start);
    start = colon + 1;
    if (directory.empty() || directory.front() != '/') continue;
    std::string candidate = joinPath(directory, program);
    if (kindOf(candidate) == PathKind::file &&
        ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

PosixHost::PosixHost(std::string boardDirectory)
    : boardDirectory_(withoutTrailingSlashes(std::move(boardDirectory))) {
  // The archiver runs in the board directory; the host paths handed to it must hold there.
  if (boardDirectory_ != "." && boardDirectory_.front() != '/') {
    std::string current = currentDirectory();
    if (!current.empty()) boardDirectory_ = joinPath(current, boardDirectory_);
  }
}

PosixHost::~PosixHost() {
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

void PosixHost::prepareProcess() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == STDOUT_FILENO) outputWasClosed = true;
      // The lowest free descriptor is this one.
      ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
  }
  struct sigaction action {};
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> PosixHost::findIgnoringCase(const std::string& directory,
                                                       const std::string& entry) const {
  auto listing = listings_.find(directory);
  if (listing == listings_.end()) {
    std::map<std::string, std::string> names;
    const std::string listed = directory.empty() ? "." : directory;
    if (DIR* dir = ::opendir(listed.c_str())) {
      // A listing that ends early would hide an entry in another letter case, and the run
      // would make a second file beside it: an error ends it, as any other failure does.
      errno = 0;
      while (dirent* e = nextEntry(dir)) {
        names.emplace(upperCased(e->d_name), e->d_name);
        errno = 0;
      }
      int failure = errno;
      ::closedir(dir);
      if (failure != 0) fail(failure, "list " + listed, joinPath(listed, "."));
    } else if (int failure = errno; failure != ENOENT && failure != ENOTDIR) {
      // A directory that is missing (or not a directory) has no entries to find; the call
      // on the path says what is wrong with it.
      fail(failure, "list " + listed, joinPath(listed, "."));
    }
    listing = listings_.emplace(directory, std::move(names)).first;
  }
  auto match = listing->second.find(upperCased(entry));
  if (match == listing->second.end()) return std::nullopt;
  // Another program may have removed it since the listing.
  if (!exists(joinPath(directory, match->second))) {
    listing->second.erase(match);
    return std::nullopt;
  }
  return match->second;
}

void PosixHost::entryAdded(const std::string& path) const {
  auto listing = listings_.find(parentOf(path));
  if (listing != listings_.end())
    listing->second.emplace(upperCased(baseNameOf(path)), baseNameOf(path));
}

void PosixHost::entryRemoved(const std::string& path) const {
  auto listing = listings_.find(parentOf(path));
  if (listing == listings_.end()) return;
  auto entry = listing->second.find(upperCased(baseNameOf(path)));
  if (entry != listing->second.end() && entry->second == baseNameOf(path)) {
    listing->second.erase(entry);
  }
}

PosixHost::Resolved PosixHost::resolve(const std::string& name) const {
  std::string native = name;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  std::string current = (!native.empty() && native.front() == '/') ? "/" : boardDirectory_;
  std::size_t start = 0;
  Resolved result;
  bool inspected = false;  // result.entry belongs to `current`
  while (true) {
    std::size_t slash = native.find('/', start);
    bool last = slash == std::string::npos;
    std::string component = native.substr(start, last ? std::string::npos : slash - start);
    inspected = false;
    if (!component.empty() && component != "." && component != "..") {
      std::string exact = joinPath(current, component);
      if (::lstat(exact.c_str(), &result.entry) == 0) {
        current = exact;
        inspected = true;
      } else if (auto match = findIgnoringCase(current, component)) {
        current = joinPath(current, *match);
      } else if (last) {
        result.path = joinPath(current, upperCased(component));
        return result;
      } else {
        current = exact;
      }
    } else if (!component.empty()) {
      current = joinPath(current, component);
    }
    if (last) break;
    start = slash + 1;
  }
  result.path = current;
  result.exists = inspected || ::lstat(current.c_str(), &result.entry) == 0;
  return result;
}

std::string PosixHost::hostPath(const std::string& name) const {
  return resolve(name).path;
}

void PosixHost::fail(int errnoValue, const std::string& place, const std::string& path) const {
  bool directoryExists = kindOf(parentOf(path)) == PathKind::directory;
  throw core::RunError(errorNumberForErrno(errnoValue, directoryExists), place,
                       std::strerror(errnoValue));
}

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
  int fd = openRetrying(target.path.c_str(), flags);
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
  } else if (!followsLinks && st.st_nlink != 1) {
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

dirent* PosixHost::nextEntry(DIR* directory) const {
  return ::readdir(directory);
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
  syncThreads().startThreads();
  syncFile(file);
}

void PosixHost::syncFile(FileHandle file) {
  if (uninterrupted([&] { return syncData(file.id); }) != 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "sync", std::strerror(errno));
  }
}

void PosixHost::syncRound(const std::vector<FileHandle>& files,
                          const std::vector<std::string>& directories) {
#if defined(SYNC_FILE_RANGE_WRITE)
  // Only a hint: the fsync that follows is what makes each file durable.
  for (FileHandle file : files) ::sync_file_range(file.id, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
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
  if (calls.empty()) return;
  if (calls.size() == 1) return calls.front()();
  // The syncs wait on the disk, not on a processor: they go out together even on one.
  syncThreads().run(calls);
}

CallRound& PosixHost::syncThreads() {
  if (!syncs_) syncs_ = std::make_unique<CallRound>(kMostSyncThreads);
  return *syncs_;
}

std::string PosixHost::directoryOf(const std::string& name) const {
  return name.empty() ? boardDirectory_ : parentOf(resolve(name).path);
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

std::string PosixHost::boardPlace() const {
  return absolutePath(boardDirectory_);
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

void PosixHost::lockBoard() {
  if (lockDescriptor_ >= 0) return;
  const std::string place = "lock the board directory";
  int fd = openRetrying(boardDirectory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(errno, place, boardDirectory_);
  int result = uninterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (result != 0) {
    int failure = errno;
    ::close(fd);
    if (failure == EWOULDBLOCK) {
      throw core::RunError(core::error::kAccess, place, "another run of vestra holds it");
    }
    fail(failure, place, boardDirectory_);
  }
  lockDescriptor_ = fd;
}

namespace {

// A small file of the system (under /proc or /sys) whole; nothing when it cannot be read.
std::optional<std::string> systemFileText(const std::string& path) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = uninterrupted([&] { return ::read(fd, buffer, sizeof buffer); })) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 64 * 1024) break;
  }
  ::close(fd);
  return text;
}

// The processors that a cgroup v2 quota ("QUOTA PERIOD", or "max" for none) allows, rounded
// up; nothing without a quota.
std::optional<unsigned> processorsOfQuota(const std::string& text) {
  unsigned long long quota = 0;
  unsigned long long period = 0;
  if (std::sscanf(text.c_str(), "%llu %llu", &quota, &period) != 2 || quota == 0 || period == 0) {
    return std::nullopt;
  }
  unsigned long long processors = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<unsigned long long>(processors, 1u << 16));
}

// The smallest CPU quota of the process's cgroup and the groups above it.
std::optional<unsigned> cgroupProcessors() {
  std::optional<std::string> groups = systemFileText("/proc/self/cgroup");
  if (!groups) return std::nullopt;
  // cgroup v2 has the one line "0::/path".
  std::size_t at = groups->find("0::");
  if (at != 0 && (at == std::string::npos || (*groups)[at - 1] != '\n')) return std::nullopt;
  std::string group = groups->substr(at + 3, groups->find('\n', at) - at - 3);
  std::optional<unsigned> least;
  while (true) {
    std::string directory = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    if (std::optional<std::string> limit = systemFileText(directory + "/cpu.max")) {
      std::optional<unsigned> processors = processorsOfQuota(*limit);
      if (processors && (!least || *processors < *least)) least = processors;
    }
    if (group.empty() || group == "/") break;
    group = parentOf(group);
  }
  return least;
}

}  // namespace

unsigned PosixHost::usableProcessors() {
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  unsigned processors = online > 0 ? static_cast<unsigned>(online) : 1;
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  if (std::optional<unsigned> quota = cgroupProcessors()) {
    processors = std::min(processors, *quota);
  }
#endif
  return std::max(processors, 1u);
}

core::LocalTime PosixHost::now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return core::LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::optional<std::string> PosixHost::archiverStart(const ArchiverCall& call) const {
  std::optional<std::string> program = findOnPath(call.program);
  if (!program) return std::nullopt;
  for (const std::string& argument : call.arguments) *program += " " + argument;
  return program;
}

ArchiverOutcome PosixHost::runArchiver(const ArchiverCall& call) {
  ArchiverOutcome outcome;
  std::optional<std::string> program = findOnPath(call.program);
  if (!program) {
    outcome.found = false;
    return outcome;
  }
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "start " + call.program,
                         std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  if (boardDirectory_ != ".") {
    posix_spawn_file_actions_addchdir_np(&actions, boardDirectory_.c_str());
  }
  std::vector<std::string> words;
  words.push_back(call.program);
  for (const auto& a : call.arguments) words.push_back(a);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The archiver gets the signal dispositions of an ordinary program, not our ignored SIGPIPE.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errorPipe[1]);
  // The archiver changes directories behind our back: list them afresh.
  listings_.clear();
  if (rc != 0) {
    ::close(errorPipe[0]);
    if (rc == ENOENT) {
      outcome.found = false;
      return outcome;
    }
    throw core::RunError(errorNumberForErrno(rc, true), "start " + *program, std::strerror(rc));
  }
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(errorPipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t keep =
        std::min(static_cast<std::size_t>(n), kKeptErrorOutput - outcome.errorOutput.size());
    outcome.errorOutput.append(buffer, keep);
  }
  ::close(errorPipe[0]);
  int status = 0;
  if (uninterrupted([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "wait " + *program,
                         std::strerror(errno));
  }
  outcome.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return outcome;
}

std::optional<ScreenSize> PosixHost::terminalSize() {
  if (::isatty(STDOUT_FILENO) != 1) return std::nullopt;
  const char* term = std::getenv("TERM");
  ScreenSize size;
  size.escapes = term == nullptr || std::strcmp(term, "dumb") != 0;
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return size;
}

bool PosixHost::screenIsUtf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }();
  return utf8;
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool PosixHost::writeScreen(std::string_view bytes) {
  if (outputWasClosed) {
    if (!screenLost_) screenLost_ = std::strerror(EBADF);
    return false;
  }
  errno = 0;
  if (writeAll(STDOUT_FILENO, bytes)) return true;
  if (!screenLost_) screenLost_ = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

std::optional<std::string> PosixHost::finishScreen() {
  if (screenLost_) return screenLost_;
  // A file system may report a lost write only when the file is closed; a copy of the
  // descriptor is closed so that standard output stays open for whatever comes after.
  int copy = ::dup(STDOUT_FILENO);
  if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) return std::string(std::strerror(errno));
  return std::nullopt;
}

void PosixHost::writeDiagnostic(std::string_view bytes) {
  writeAll(STDERR_FILENO, bytes);
}

bool PosixHost::breakRequested() {
  return breakFlag != 0;
}

}  // namespace vestra::host
