// The date and the time of the host clock, as the files and screens write them.
#pragma once

#include <string>

#include "core/Texts.h"
#include "host/Host.h"

namespace vestra::textio {

// MM-DD-YYYY and HH:MM:SS, the clock read anew by every call.
std::string dateText(host::Host& host);
std::string timeText(host::Host& host);

}  // namespace vestra::textio
