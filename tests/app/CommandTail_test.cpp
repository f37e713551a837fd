/*
 * Checks how readCommand turns a command tail into run options. A table of tails goes through
 * parse, which flattens the options into Flags, while the per-list test reads them through each
 * list's own member pointer. The remaining tests follow the English option into the chart labels,
 * vary the characters that end a directory word, and check the digit order of makeDateStamp.
 */
#include "app/CommandTail.h"

#include <gtest/gtest.h>

#include "core/BoardFiles.h"
#include "core/DateStamp.h"
#include "stats/ChartFiles.h"

namespace vestra::app {
namespace {

using core::makeDateStamp;
using core::RunOptions;

// Rows of the table fill this by position, as parse does, so swapping two of the bools would
// compile and quietly test the wrong option.
struct Flags {
  bool u, d, w, z, g;
  std::string dir;
  bool english;
};

Flags parse(std::string_view tail, std::string_view ends = "\\") {
  RunOptions o = readCommand(tail, false, ends).options;
  return Flags{o.uploadList, o.downloadList, o.callerList, o.zipLog,
               o.charts,     o.archiveDir,   o.english};
}

TEST(ParseCommandTail, WordsAndSwitches) {
  struct Case {
    const char* tail;
    Flags expected;
  };
  const Case cases[] = {
      {"", {false, false, false, false, false, "", false}},
      {"     ", {false, false, false, false, false, "", false}},
      {"u  D ", {true, true, false, false, false, "", false}},
      {"UD", {false, false, false, false, false, "", false}},
      {"/U", {false, false, false, false, false, "", false}},
      {"-u", {false, false, false, false, false, "", false}},
      {"U u", {true, false, false, false, false, "", false}},
      {"U\tD", {false, false, false, false, false, "", false}},
      {"w z g", {false, false, true, true, true, "", false}},
      {"C:\\A\\ D:\\B\\", {false, false, false, false, false, "D:\\B\\", false}},
      {"D:\\B", {false, false, false, false, false, "", false}},
      {"\\", {false, false, false, false, false, "\\", false}},
      {"Z u G D:\\OLDLOGS\\", {true, false, false, true, true, "D:\\OLDLOGS\\", false}},
      {"   e", {false, false, false, false, false, "", true}},
      // Every word is examined, however many there are.
      {"x x x x x x x x x x x x G", {false, false, false, false, true, "", false}},
  };
  for (const Case& c : cases) {
    Flags f = parse(c.tail);
    EXPECT_EQ(f.u, c.expected.u) << c.tail;
    EXPECT_EQ(f.d, c.expected.d) << c.tail;
    EXPECT_EQ(f.w, c.expected.w) << c.tail;
    EXPECT_EQ(f.z, c.expected.z) << c.tail;
    EXPECT_EQ(f.g, c.expected.g) << c.tail;
    EXPECT_EQ(f.dir, c.expected.dir) << c.tail;
    EXPECT_EQ(f.english, c.expected.english) << c.tail;
  }
}

// Each list's word, in either case, asks for that list and for nothing else.
TEST(ParseCommandTail, EachListWordAsksForItsListAlone) {
  for (const core::ListFile& list : core::kListFiles) {
    // The offset needs list.word to be a capital: 'U' gives 85 - 65 + 97 = 117, which is 'u'.
    for (char word : {list.word, static_cast<char>(list.word - 'A' + 'a')}) {
      RunOptions options = readCommand(std::string(1, word), false).options;
      for (const core::ListFile& other : core::kListFiles) {
        // Comparing addresses expects true for the list under test alone, so two lists sharing one
        // option would fail here.
        EXPECT_EQ(options.*other.wanted, &other == &list) << word << " and " << other.name;
      }
      EXPECT_FALSE(options.zipLog || options.charts || options.english) << word;
    }
  }
}

TEST(ParseCommandTail, EnglishLabelsReplaceBothTexts) {
  auto labelsOf = [](std::string_view tail) {
    return stats::dayLabelsIn(core::chartLanguage(readCommand(tail, false).options.english));
  };
  stats::DayLabels labels = labelsOf("");
  EXPECT_EQ(labels.dayWord, "TAG");
  // The spaces count: they bring GESTERN to nine characters, the width of YESTERDAY.
  EXPECT_EQ(labels.recentDayLabel, " GESTERN ");
  labels = labelsOf("E");
  EXPECT_EQ(labels.dayWord, "DAY");
  EXPECT_EQ(labels.recentDayLabel, "YESTERDAY");
}

TEST(ParseCommandTail, SlashEndsADirectoryWordWhereTheHostSaysSo) {
  EXPECT_EQ(parse("ARCH/", "\\/").dir, "ARCH/");
  EXPECT_EQ(parse("ARCH/", "\\").dir, "");
}

TEST(MakeDateStamp, DayMonthYear) {
  // Month-first input becomes day, month and two-digit year: 03-15-1991 gives 15, 03, 91.
  EXPECT_EQ(makeDateStamp("03-15-1991").text, "150391");
  EXPECT_EQ(makeDateStamp("01-01-2000").text, "010100");
  EXPECT_EQ(makeDateStamp("12-22-2026").text, "221226");
}

}  // namespace
}  // namespace vestra::app
