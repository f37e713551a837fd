// Times whole commands, taking turns, for compare.sh: a process of a millisecond or less is
// timed from its spawn to its end with nothing else in between, and commands that alternate
// share the machine's drift, so their ratio round by round is what counts.
//
//   vestra_runtimer [-n ROUNDS] [-w WARMUP] [-C DIR] [-p PREPARE] -- COMMAND [ARG...] [-- ...]
//
// Each round runs every COMMAND once, in order. Before each one, PREPARE (a program, run
// without arguments from /) puts the scene back; it is not timed and must exit with 0. The
// command itself runs in DIR with standard input and output on the null device. Each timed
// round prints one line: the elapsed nanoseconds of each command. WARMUP rounds go first and
// print nothing. A command that does not exit with 0 ends the timer with status 1 and leaves
// the scene as that command left it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Options {
  long rounds = 7;
  long warmup = 1;
  std::string dir = ".";
  std::string prepare;
  std::vector<std::vector<char*>> commands;  // each ends with a null pointer for execvp
};

int usage() {
  std::fprintf(stderr,
               "usage: vestra_runtimer [-n ROUNDS] [-w WARMUP] [-C DIR] [-p PREPARE] "
               "-- COMMAND [ARG...] [-- COMMAND [ARG...]]...\n");
  return 2;
}

bool parseCount(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= 0;
}

bool parse(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (std::strcmp(argv[i - 1], "-n") == 0) {
      if (!parseCount(value, options.rounds) || options.rounds == 0) return false;
    } else if (std::strcmp(argv[i - 1], "-w") == 0) {
      if (!parseCount(value, options.warmup)) return false;
    } else if (std::strcmp(argv[i - 1], "-C") == 0) {
      options.dir = value;
    } else if (std::strcmp(argv[i - 1], "-p") == 0) {
      options.prepare = value;
    } else {
      return false;
    }
  }
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      if (!options.commands.empty() && options.commands.back().size() == 1) return false;
      options.commands.emplace_back(1, nullptr);
      continue;
    }
    auto& command = options.commands.back();
    command.insert(command.end() - 1, argv[i]);
  }
  return !options.commands.empty() && options.commands.back().size() > 1;
}

std::string describe(const std::vector<char*>& command) {
  std::string text;
  for (char* word : command) {
    if (word == nullptr) break;
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// Starts the command with standard input and output on the null device and waits for it;
// the exit status, or -1 with a message when it could not start or ended by a signal.
int runAndWait(char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "vestra_runtimer: cannot start %s: %s\n", argv[0], std::strerror(error));
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "vestra_runtimer: waitpid: %s\n", std::strerror(errno));
      return -1;
    }
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "vestra_runtimer: %s ended by signal %d\n", argv[0], WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}

std::int64_t nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return usage();
  std::vector<char*> prepare = {options.prepare.data(), nullptr};

  std::vector<std::int64_t> elapsed(options.commands.size());
  for (long round = 0; round < options.warmup + options.rounds; ++round) {
    for (std::size_t c = 0; c < options.commands.size(); ++c) {
      if (!options.prepare.empty()) {
        if (chdir("/") != 0) return 1;
        int status = runAndWait(prepare.data());
        if (status != 0) {
          std::fprintf(stderr, "vestra_runtimer: %s failed (status %d)\n", prepare[0], status);
          return 1;
        }
      }
      // The scene may be a fresh directory of the same name each time.
      if (chdir(options.dir.c_str()) != 0) {
        std::fprintf(stderr, "vestra_runtimer: %s: %s\n", options.dir.c_str(),
                     std::strerror(errno));
        return 1;
      }
      const std::int64_t start = nanoseconds();
      const int status = runAndWait(options.commands[c].data());
      elapsed[c] = nanoseconds() - start;
      if (status != 0) {
        std::fprintf(stderr, "vestra_runtimer: '%s' failed (status %d) in round %ld\n",
                     describe(options.commands[c]).c_str(), status, round + 1);
        return 1;
      }
    }
    if (round < options.warmup) continue;
    for (std::size_t c = 0; c < elapsed.size(); ++c) {
      std::printf(c == 0 ? "%lld" : " %lld", static_cast<long long>(elapsed[c]));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
