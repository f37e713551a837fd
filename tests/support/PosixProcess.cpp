/*
 * Starts child processes with posix_spawn, either run to their end with output, errors and status
 * collected, or left running for the caller. SpawnVectors builds the argument and environment
 * arrays, and frozenClock supplies the variables that preload libfaketime. Those reach only the
 * child, so this process keeps its own clock.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace vestra::testkit {
namespace {

// The argument and environment vectors of a process to start: this process's environment
// with `environment` ("NAME=value") set over it.
class SpawnVectors {
 public:
  SpawnVectors(std::vector<std::string> args, const std::vector<std::string>& environment)
      : args_(std::move(args)) {
    for (char** e = environ; *e != nullptr; ++e) env_.emplace_back(*e);
    for (const auto& e : environment) {
      std::string name = e.substr(0, e.find('='));
      // Earlier settings of the same name go, so the last one given wins, also within the list
      // itself.
      std::erase_if(env_, [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; });
      env_.push_back(e);
    }
    // Pointers are taken only once both lists are complete, since a growing vector moves its
    // strings. They point into this object, so a copy of it would still refer to the original.
    for (auto& a : args_) argp_.push_back(a.data());
    argp_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  const char* program() const { return args_[0].c_str(); }
  char* const* argv() const { return argp_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argp_;
  std::vector<char*> envp_;
};

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& directory,
                         const std::vector<std::string>& environment) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  // Standard error goes to a file of its own, so that neither pipe can fill while the other
  // is read.
  char errorsPath[] = "/tmp/vestra-stderr-XXXXXX";
  // The name is unlinked at once, so the file vanishes with its last descriptor. The child's
  // writes move the offset both processes share, hence the seek to 0 before reading.
  int errors = ::mkstemp(errorsPath);
  if (errors < 0) throw std::runtime_error("mkstemp");
  ::unlink(errorsPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child carries these out in order: the copies onto 1 and 2 must precede the closing of the
  // originals.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, errors);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  SpawnVectors vectors(argv, environment);
  pid_t pid;
  int rc =
      ::posix_spawnp(&pid, vectors.program(), &actions, nullptr, vectors.argv(), vectors.envp());
  // The parent's write end must be closed before the reading starts, or the loop would wait for an
  // end of file that cannot come.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ProcessResult result;
  if (rc != 0) {
    ::close(out[0]);
    ::close(errors);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  ::close(out[0]);
  // Waiting comes after the output is drained, as a child blocked on a full pipe would not exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  forgetFrozenClock(pid);
  ::lseek(errors, 0, SEEK_SET);
  while ((n = ::read(errors, buffer, sizeof buffer)) > 0) result.errors.append(buffer, n);
  ::close(errors);
  // A signal is reported as a shell does: a child killed by signal 9 gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

const char* libfaketime() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (::access(path, R_OK) == 0) return path;
  }
  return nullptr;
}

}  // namespace

bool faketimeAvailable() {
  return libfaketime() != nullptr;
}

// Without the library the preload is empty and the child sees the real time, so ask
// faketimeAvailable() first.
std::vector<std::string> frozenClock(const std::string& frozenTime) {
  // The preload comes ahead of a sanitizer build's runtime, which it must be told is fine.
  return {"TZ=UTC", kPreloadTolerantSanitizer,
          std::string("LD_PRELOAD=") + (libfaketime() ? libfaketime() : ""),
          "FAKETIME=" + frozenTime};
}

// The names carry the process id, so this needs the id of the child. runProcess calls it after the
// wait; whoever uses startVestra has to do so itself.
void forgetFrozenClock(int pid) {
  std::string id = std::to_string(pid);
  ::shm_unlink(("/faketime_shm_" + id).c_str());
  ::sem_unlink(("/faketime_sem_" + id).c_str());
}

ProcessResult runVestraAt(const std::vector<std::string>& words, const std::string& directory,
                          const std::vector<std::string>& environment,
                          const std::string& frozenTime) {
  std::vector<std::string> argv = vestraCommand();
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env = frozenClock(frozenTime);
  // The caller's settings come last and so override those of the frozen clock.
  env.insert(env.end(), environment.begin(), environment.end());
  return runProcess(argv, directory, env);
}

int startVestra(const std::vector<std::string>& words, const std::string& directory,
                StandardDescriptors descriptors) {
  std::vector<std::string> args = vestraCommand();
  args.insert(args.end(), words.begin(), words.end());
  SpawnVectors vectors(std::move(args), frozenClock());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With all three closed, the first files the child opens get the numbers 0 to 2. Otherwise
  // output and errors are discarded and standard input is inherited.
  if (descriptors == StandardDescriptors::closed) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // Unlike runProcess, this does not search PATH for the program. It returns without waiting, so
  // the caller must reap the process; -1 means it did not start.
  pid_t pid = -1;
  int rc =
      ::posix_spawn(&pid, vectors.program(), &actions, nullptr, vectors.argv(), vectors.envp());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace vestra::testkit
