#include <windows.h>

#include "host/CommandLine.h"
#include "host/RawCommandLine.h"
#include "host/WindowsHost.h"

namespace vestra::host {

Host& systemHost() {
  static WindowsHost host = [] {
    WindowsHost::prepareProcess();
    return WindowsHost(".");
  }();
  return host;
}

std::unique_ptr<Host> makeHost(std::string boardDirectory) {
  return std::make_unique<WindowsHost>(std::move(boardDirectory));
}

// The command line as the system keeps it, not argv: the runtime's argument splitting would
// swallow the blanks and quotes of the tail.
std::string commandTail(int, char**) {
  return narrow(commandTailOf(GetCommandLineW()));
}

}  // namespace vestra::host
