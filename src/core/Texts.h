// The texts every file writer shares: numbers, runs of one byte, the date and the time.
#pragma once

#include <string>

#include "core/LocalTime.h"

namespace vestra::core {

// Sign position (blank or "-"), the digits, one trailing blank: 12 gives " 12 ", -1 "-1 ".
std::string numberText(int value);

// `count` copies of the byte `byteValue`; a negative count or a byte above 255 is error 5.
std::string repeatChar(int count, int byteValue);

// MM-DD-YYYY and HH:MM:SS of the given moment.
std::string dateText(const LocalTime& time);
std::string timeText(const LocalTime& time);

}  // namespace vestra::core
