/*
 * Finds an archiver among the directories of PATH, runs it in the board directory and hands back
 * its exit status with what it wrote to standard error. Both public methods go through the same
 * search, so the command line that one reports names the program the other would start. A run goes
 * from search to pipe to spawn, then reads the pipe and only afterwards collects the child. A
 * program that is not found is an outcome, while other failures to start or wait throw.
 */
#include "host/PosixHost.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/RunError.h"
#include "host/ErrorOutput.h"
#include "host/HostErrors.h"
#include "host/PosixShared.h"

extern char** environ;

namespace vestra::host {

using namespace posix;

namespace {

// The program on PATH that runArchiver would start: only absolute directories count.
std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14, and 14 ends the loop; the last
  // directory needs no colon after it.
  while (start <= directories.size()) {
    std::size_t colon = directories.find(':', start);
    if (colon == std::string::npos) colon = directories.size();
    std::string directory = directories.substr(start, colon - start);
    start = colon + 1;
    if (directory.empty() || directory.front() != '/') continue;
    std::string candidate = joinPath(directory, program);
    // Directories carry execute bits too, so the kind is checked first.
    if (kindOf(candidate) == PathKind::file &&
        ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PosixHost::archiverStart(const ArchiverCall& call) const {
  std::optional<std::string> program = findOnPath(call.program);
  if (!program) return std::nullopt;
  // Arguments are joined without quoting, so one holding a space cannot be told from two.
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
  // Close-on-exec leaves the archiver only the copy that dup2 puts on its standard error.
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
  // These pointers lead into the strings of `words`, which must not change until the spawn
  // returns.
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
  // The error number is the return value, so errno is not consulted.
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
  // Read before the wait: a child blocked on a full pipe would never exit.
  outcome.errorOutput = keptErrorOutput([&](char* buffer, std::size_t size) -> std::size_t {
    ssize_t n = uninterrupted([&] { return ::read(errorPipe[0], buffer, size); });
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  });
  ::close(errorPipe[0]);
  int status = 0;
  if (uninterrupted([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    throw core::RunError(errorNumberForErrno(errno, true), "wait " + *program,
                         std::strerror(errno));
  }
  // A child killed by signal 9 yields 137, as in a shell.
  outcome.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return outcome;
}

}  // namespace vestra::host
