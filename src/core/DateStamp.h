// DDMMYY of the run's start: the stem of the archived log's name.
#pragma once

#include <string>
#include <string_view>

namespace vestra::core {

struct DateStamp {
  std::string text;  // six characters DDMMYY
};

// From a date text MM-DD-YYYY.
DateStamp makeDateStamp(std::string_view dateText);

}  // namespace vestra::core
