/*
 * Both functions hand host.now() to the core function of the same name.
 */
#include "textio/Texts.h"

namespace vestra::textio {

std::string dateText(host::Host& host) {
  return core::dateText(host.now());
}

std::string timeText(host::Host& host) {
  return core::timeText(host.now());
}

}  // namespace vestra::textio
