#include "support/Process.h"

namespace vestra::testkit {

std::string vestraBinary() {
  return VESTRA_BINARY;
}
std::vector<std::string> vestraCommand() {
  std::vector<std::string> command;
#ifdef VESTRA_EMULATOR
  // A cross build's program runs through the emulator its build was configured with.
  std::string emulator = VESTRA_EMULATOR;
  for (std::size_t start = 0; start < emulator.size();) {
    std::size_t end = emulator.find(' ', start);
    if (end == std::string::npos) end = emulator.size();
    if (end > start) command.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
#endif
  command.push_back(vestraBinary());
  return command;
}
std::string sourceDir() {
  return VESTRA_SOURCE_DIR;
}

}  // namespace vestra::testkit
