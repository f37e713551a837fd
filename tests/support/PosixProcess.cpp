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

extern char** environ;

namespace vestra::testkit {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& directory,
                         const std::vector<std::string>& environment) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  // Standard error goes to a file of its own, so that neither pipe can fill while the other
  // is read.
  char errorsPath[] = "/tmp/vestra-stderr-XXXXXX";
  int errors = ::mkstemp(errorsPath);
  if (errors < 0) throw std::runtime_error("mkstemp");
  ::unlink(errorsPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, errors);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& e : environment) {
    std::string name = e.substr(0, e.find('='));
    std::erase_if(env, [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; });
    env.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid;
  int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ProcessResult result;
  if (rc != 0) {
    ::close(out[0]);
    ::close(errors);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  forgetFrozenClock(pid);
  ::lseek(errors, 0, SEEK_SET);
  while ((n = ::read(errors, buffer, sizeof buffer)) > 0) result.errors.append(buffer, n);
  ::close(errors);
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

std::vector<std::string> frozenClock(const std::string& frozenTime) {
  // The preload comes ahead of a sanitizer build's runtime, which it must be told is fine.
  return {"TZ=UTC", kPreloadTolerantSanitizer,
          std::string("LD_PRELOAD=") + (libfaketime() ? libfaketime() : ""),
          "FAKETIME=" + frozenTime};
}

void forgetFrozenClock(int pid) {
  std::string id = std::to_string(pid);
  ::shm_unlink(("/faketime_shm_" + id).c_str());
  ::sem_unlink(("/faketime_sem_" + id).c_str());
}

ProcessResult runVestraAt(const std::vector<std::string>& words, const std::string& directory,
                          const std::vector<std::string>& environment,
                          const std::string& frozenTime) {
  std::vector<std::string> argv{vestraBinary()};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<std::string> env = frozenClock(frozenTime);
  env.insert(env.end(), environment.begin(), environment.end());
  return runProcess(argv, directory, env);
}

}  // namespace vestra::testkit
