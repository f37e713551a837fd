/*
 * Splits short texts into words and lines and checks which empty pieces are kept.
 */
#include "core/Words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vestra::core {
namespace {

using Parts = std::vector<std::string>;

Parts strings(const std::vector<std::string_view>& views) {
  return Parts(views.begin(), views.end());
}

TEST(Words, BetweenSingleBlanks) {
  // Each blank separates, so n blanks give n + 1 words: " U " gives three. Only the empty text
  // gives none.
  const struct {
    std::string_view text;
    Parts words;
  } cases[] = {
      {"", {}},
      {"U", {"U"}},
      {"U D  W", {"U", "D", "", "W"}},
      {" U ", {"", "U", ""}},
      {"ARCH\\ e", {"ARCH\\", "e"}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings(wordsOf(c.text)), c.words) << c.text;
}

TEST(Lines, EndedByLineFeedsWithoutTheirCarriageReturns) {
  // A final line feed opens no further line. A carriage return is dropped only right before a line
  // feed.
  const struct {
    std::string_view text;
    Parts lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\n", {"one", "two"}},
      {"one\n\nthree", {"one", "", "three"}},
      {"\r\n", {""}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings(linesOf(c.text)), c.lines) << c.text;
}

}  // namespace
}  // namespace vestra::core
