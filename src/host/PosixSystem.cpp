#include "host/CommandLine.h"
#include "host/PosixHost.h"

namespace vestra::host {

Host& systemHost() {
  static PosixHost host = [] {
    PosixHost::installSignalHandlers();
    return PosixHost(".");
  }();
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
