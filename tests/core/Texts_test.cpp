/*
 * Compares the texts made from numbers, repeated bytes, dates and times with literals, character
 * for character.
 */
#include "core/Texts.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/RunError.h"

namespace vestra::core {
namespace {

TEST(NumberText, SignDigitsAndTrailingBlank) {
  // A minus or a blank comes first and a blank last, so even 0 takes three characters. The
  // extremes are those of a 16-bit integer.
  const std::pair<int, const char*> cases[] = {
      {0, " 0 "},         {9, " 9 "},  {10, " 10 "},        {12, " 12 "},
      {32767, " 32767 "}, {-1, "-1 "}, {-32768, "-32768 "},
  };
  for (auto [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
}

TEST(RepeatChar, CountsAndInvalidArguments) {
  EXPECT_EQ(repeatChar(0, '#'), "");
  EXPECT_EQ(repeatChar(3, 0x23), "###");
  EXPECT_EQ(repeatChar(2, 0xDB), "\xDB\xDB");
  // A count of 0 is fine but -1 is not, and 256 and -1 lie just outside the range of a byte.
  for (auto [count, byte] : {std::pair{-1, 0x23}, std::pair{1, 256}, std::pair{1, -1}}) {
    try {
      repeatChar(count, byte);
      FAIL() << count << " " << byte;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
}

TEST(DateAndTimeText, LeadingZerosAndFourDigitYear) {
  // The month comes before the day: 5 March gives 03-05.
  EXPECT_EQ(dateText(LocalTime{1999, 3, 5, 7, 4, 9}), "03-05-1999");
  EXPECT_EQ(dateText(LocalTime{2000, 1, 1, 0, 0, 0}), "01-01-2000");
  EXPECT_EQ(dateText(LocalTime{2026, 12, 22, 0, 0, 0}), "12-22-2026");
  EXPECT_EQ(timeText(LocalTime{2026, 1, 1, 7, 4, 9}), "07:04:09");
  EXPECT_EQ(timeText(LocalTime{2026, 1, 1, 23, 59, 30}), "23:59:30");
}

}  // namespace
}  // namespace vestra::core
