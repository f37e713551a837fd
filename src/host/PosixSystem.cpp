#include "host/CommandLine.h"
#include "host/PosixHost.h"

namespace vestra::host {

Host& systemHost() {
  // The process is prepared before the host's first call can open a file.
  [[maybe_unused]] static const bool prepared = (PosixHost::prepareProcess(), true);
  static PosixHost host(".");
  return host;
}

std::unique_ptr<Host> makeHost(std::string boardDirectory) {
  return std::make_unique<PosixHost>(std::move(boardDirectory));
}

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace vestra::host
