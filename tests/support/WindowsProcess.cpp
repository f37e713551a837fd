// Windows has neither faketime nor posix_spawn: the end-to-end runs of the binary skip there
// (faketimeAvailable() is false); the Windows nights are compared by a script of their own.
#include <stdexcept>

#include "support/Process.h"

namespace vestra::testkit {

ProcessResult runProcess(const std::vector<std::string>&, const std::string&,
                         const std::vector<std::string>&) {
  throw std::runtime_error("no process runner on this host");
}

ProcessResult runVestraAt(const std::vector<std::string>&, const std::string&,
                          const std::vector<std::string>&, const std::string&) {
  throw std::runtime_error("no process runner on this host");
}

bool faketimeAvailable() {
  return false;
}

}  // namespace vestra::testkit
