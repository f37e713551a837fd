/*
 * Builds the shared texts with fixed widths for date and time parts, as makeDateStamp() cuts a
 * date text by position.
 */
#include "core/Texts.h"

#include <cstdio>

#include "core/RunError.h"

namespace vestra::core {
namespace {

std::string twoDigits(int value) {
  char text[8];
  // The remainder keeps a larger value to its last two digits: 107 gives "07".
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

std::string numberText(int value) {
  // Widened so that the magnitude of the most negative value is representable.
  long long magnitude = value;
  std::string text(1, magnitude < 0 ? '-' : ' ');
  if (magnitude < 0) magnitude = -magnitude;
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

std::string repeatChar(int count, int byteValue) {
  // Checked before the casts, which would turn a count of -1 into a huge size and the byte 256
  // into 0.
  if (count < 0 || byteValue < 0 || byteValue > 255) {
    throw RunError(error::kIllegalCall, "repeatChar");
  }
  return std::string(static_cast<std::size_t>(count), static_cast<char>(byteValue));
}

std::string dateText(const LocalTime& time) {
  char year[8];
  // Padded to four digits, so that the year 980 gives "0980".
  std::snprintf(year, sizeof year, "%04d", time.year % 10000);
  return twoDigits(time.month) + "-" + twoDigits(time.day) + "-" + year;
}

std::string timeText(const LocalTime& time) {
  return twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
}

}  // namespace vestra::core
