// A moment on the board's own clock, as the host reads it.
#pragma once

namespace vestra::core {

struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

}  // namespace vestra::core
