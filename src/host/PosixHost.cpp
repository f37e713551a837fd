#include "host/PosixHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/HostErrors.h"
#include "host/RunError.h"

extern char** environ;

namespace vestra::host {
namespace {

volatile std::sig_atomic_t breakFlag = 0;

extern "C" void onBreak(int) {
  breakFlag = 1;
}

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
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

// The entry of `directory` whose name matches `entry` without regard to case, if any.
std::optional<std::string> findIgnoringCase(const std::string& directory,
                                            const std::string& entry) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(dir)) {
    if (equalIgnoringCase(e->d_name, entry)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

PosixHost::PosixHost(std::string boardDirectory) : boardDirectory_(std::move(boardDirectory)) {
  if (boardDirectory_.empty()) boardDirectory_ = ".";
  // The archiver runs in the board directory; the host paths handed to it must hold there.
  if (boardDirectory_ != "." && boardDirectory_.front() != '/') {
    std::string current(4096, '\0');
    if (::getcwd(current.data(), current.size()) != nullptr) {
      current.resize(std::strlen(current.c_str()));
      boardDirectory_ = joinPath(current, boardDirectory_);
    }
  }
}

void PosixHost::installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

PosixHost::Resolved PosixHost::resolve(const std::string& name) const {
  std::string native = name;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  std::string current = (!native.empty() && native.front() == '/') ? "/" : boardDirectory_;
  std::size_t start = 0;
  Resolved result;
  while (true) {
    std::size_t slash = native.find('/', start);
    bool last = slash == std::string::npos;
    std::string component = native.substr(start, last ? std::string::npos : slash - start);
    if (!component.empty() && component != "." && component != "..") {
      std::string exact = joinPath(current, component);
      if (exists(exact)) {
        current = exact;
      } else if (auto match = findIgnoringCase(current, component)) {
        current = joinPath(current, *match);
      } else if (last) {
        for (char& c : component) c = upperAscii(c);
        result.path = joinPath(current, component);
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
  result.exists = exists(current);
  return result;
}

std::string PosixHost::hostPath(const std::string& name) const {
  return resolve(name).path;
}

void PosixHost::fail(int errnoValue, const std::string& place, const std::string& path) const {
  bool directoryExists = kindOf(parentOf(path)) == PathKind::directory;
  throw RunError(errorNumberForErrno(errnoValue, directoryExists), place);
}

FileHandle PosixHost::open(const std::string& name, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::output:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::record:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenMode::read:
      flags |= O_RDONLY;
      break;
  }
  Resolved target = resolve(name);
  int fd;
  do {
    fd = ::open(target.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno, "open " + name, target.path);
  if (mode != OpenMode::read && kindOf(target.path) == PathKind::directory) {
    ::close(fd);
    throw RunError(error::kAccess, "open " + name);
  }
  return FileHandle{fd};
}

std::size_t PosixHost::read(FileHandle file, char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(file.id, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw RunError(errorNumberForErrno(errno, true), "read");
  }
}

void PosixHost::write(FileHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file.id, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw RunError(errorNumberForErrno(errno, true), "write");
    }
    if (n == 0) throw RunError(error::kDiskFull, "write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PosixHost::close(FileHandle file) {
  if (::close(file.id) != 0 && errno != EINTR) {
    throw RunError(errorNumberForErrno(errno, true), "close");
  }
}

void PosixHost::remove(const std::string& name) {
  if (name.empty()) throw RunError(error::kIllegalCall, "delete");
  Resolved target = resolve(name);
  if (::unlink(target.path.c_str()) != 0) fail(errno, "delete " + name, target.path);
}

void PosixHost::rename(const std::string& from, const std::string& to) {
  Resolved source = resolve(from);
  Resolved target = resolve(to);
  std::string place = "rename " + from + " to " + to;
  if (!source.exists) fail(ENOENT, place, source.path);
  if (target.exists) throw RunError(error::kAccess, place);
  if (kindOf(parentOf(target.path)) != PathKind::directory) {
    throw RunError(error::kPathNotFound, place);
  }
  if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) ==
      0) {
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) fail(errno, place, target.path);
  // A file system without no-replace renames: a hard link never replaces either.
  if (::link(source.path.c_str(), target.path.c_str()) != 0) fail(errno, place, target.path);
  if (::unlink(source.path.c_str()) != 0) fail(errno, place, source.path);
}

PathKind PosixHost::pathKind(const std::string& name) {
  std::string path = resolve(name).path;
  PathKind kind = kindOf(path);
  // A dangling link still takes the name: a rename onto it fails like one onto a file.
  if (kind == PathKind::missing && exists(path)) return PathKind::other;
  return kind;
}

bool PosixHost::sameFileSystem(const std::string& from, const std::string& to) {
  struct stat a;
  struct stat b;
  if (::stat(resolve(from).path.c_str(), &a) != 0) return true;
  if (::stat(parentOf(resolve(to).path).c_str(), &b) != 0) return true;
  return a.st_dev == b.st_dev;
}

LocalTime PosixHost::now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<int> PosixHost::runArchiver(const ArchiverCall& call) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (boardDirectory_ != ".")
    posix_spawn_file_actions_addchdir_np(&actions, boardDirectory_.c_str());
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
  int rc = ::posix_spawnp(&pid, call.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT) return std::nullopt;
  if (rc != 0) throw RunError(errorNumberForErrno(rc, true), "start " + call.program);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw RunError(errorNumberForErrno(errno, true), "wait " + call.program);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::optional<ScreenSize> PosixHost::terminalSize() {
  if (::isatty(STDOUT_FILENO) != 1) return std::nullopt;
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return ScreenSize{ws.ws_col, ws.ws_row};
  }
  return ScreenSize{};
}

bool PosixHost::screenIsUtf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }();
  return utf8;
}

bool PosixHost::writeScreen(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PosixHost::breakRequested() {
  return breakFlag != 0;
}

}  // namespace vestra::host
