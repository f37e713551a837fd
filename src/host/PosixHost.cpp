#include "host/PosixHost.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/RunError.h"
#include "host/HostErrors.h"
#include "host/PosixShared.h"

// A 32-bit off_t would cut sizes and offsets past 2 GiB; a 32-bit time_t ends in 2038. The
// build sets _FILE_OFFSET_BITS=64 and _TIME_BITS=64 where the C library needs them.
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed (_FILE_OFFSET_BITS=64)");
static_assert(sizeof(std::time_t) == 8, "64-bit times needed (_TIME_BITS=64)");

namespace vestra::host {

using namespace posix;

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

void PosixHost::fail(int errnoValue, const std::string& place, const std::string& path) const {
  bool directoryExists = kindOf(parentOf(path)) == PathKind::directory;
  throw core::RunError(errorNumberForErrno(errnoValue, directoryExists), place,
                       std::strerror(errnoValue));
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

}  // namespace vestra::host
