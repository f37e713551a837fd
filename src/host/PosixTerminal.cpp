#include "host/PosixHost.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vestra::host {
namespace {

volatile std::sig_atomic_t breakFlag = 0;
// Standard output was closed when the program started (it is the null device now, so that
// no file the run opens can take its place).
bool outputWasClosed = false;

extern "C" void onBreak(int) {
  breakFlag = 1;
}

}  // namespace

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
