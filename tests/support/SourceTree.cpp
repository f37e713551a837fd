#include "support/Process.h"

namespace vestra::testkit {

std::string vestraBinary() {
  return VESTRA_BINARY;
}
std::string sourceDir() {
  return VESTRA_SOURCE_DIR;
}

}  // namespace vestra::testkit
