// Runs the real vestra binary (or another program) for end-to-end tests on a POSIX host
// (PosixProcess.cpp).
#pragma once

#include <string>
#include <vector>

namespace vestra::testkit {

struct ProcessResult {
  int exitStatus = -1;  // 128 + signal when killed
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs `argv` in `directory` with `environment` ("NAME=value") added to this process's, with
// standard input from the null device, and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& directory,
                         const std::vector<std::string>& environment = {});

// Runs vestra with `words` in `directory` at a frozen clock of 2026-12-22 23:59:30 (UTC),
// with libfaketime preloaded. Callers skip when faketimeAvailable() is false.
ProcessResult runVestraAt(const std::vector<std::string>& words, const std::string& directory,
                          const std::vector<std::string>& environment = {},
                          const std::string& frozenTime = "2026-12-22 23:59:30");
bool faketimeAvailable();

// The environment ("NAME=value") that freezes vestra's clock at `frozenTime` (UTC): the
// library preloaded straight into vestra rather than through the faketime wrapper, which
// would stay in between as a process of its own (the one a test kills) and whose shared
// memory, left behind by a killed wrapper, makes later wrappers of the same pid fail.
std::vector<std::string> frozenClock(const std::string& frozenTime = "2026-12-22 23:59:30");

// The library keeps a shared memory segment named after each process's pid and leaves it
// behind; a later process with the same pid would then fail at start. Call once `pid` has
// ended (runProcess does so itself).
void forgetFrozenClock(int pid);

#ifndef _WIN32
// How a started vestra gets its standard descriptors.
enum class StandardDescriptors {
  nullDevice,  // output and errors to the null device, input this process's
  closed,      // all three closed: its first open gets descriptor 0
};

// Starts vestra with `words` in `directory` at the frozen clock and returns its process id at
// once (-1 when it could not be started); the caller waits for it and then calls
// forgetFrozenClock.
int startVestra(const std::vector<std::string>& words, const std::string& directory,
                StandardDescriptors descriptors);
#endif

// The setting that lets a sanitizer build of vestra start under faketime's preload.
inline constexpr char kPreloadTolerantSanitizer[] = "ASAN_OPTIONS=verify_asan_link_order=0";

// The built vestra binary and the source tree.
std::string vestraBinary();
// The command that starts vestra: the binary, behind the emulator for a cross build.
std::vector<std::string> vestraCommand();
std::string sourceDir();

}  // namespace vestra::testkit
