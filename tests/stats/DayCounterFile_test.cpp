/*
 * Tests the counter files, which hold five signed 16-bit little-endian records with the oldest day
 * first. rolledHistory works on byte strings alone, so its tests need no board: it drops the first
 * record, moves the others forward and stores the new count last. The readDayCounts tests go
 * through a host on a real directory and cover missing, short and piecewise delivered files.
 */
#include "stats/DayCounterFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::stats {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

// Building the string byte by byte keeps zero bytes, at which a string made from a plain literal
// would end.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

class DayCounterFileTest : public ::testing::Test {
 protected:
  BoardDir board;
  TestHost host{board.path()};

  // The error number `action` raises; fails the test when it raises none.
  template <typename Action>
  int errorOf(Action action) {
    try {
      action();
    } catch (const core::RunError& e) {
      return e.number();
    }
    ADD_FAILURE() << "no error raised";
    return 0;
  }
};

TEST(RolledHistory, ShiftsOneDayAndStoresTheCount) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nothing: no file
    std::int64_t count;
    std::string after;
  };
  // Two records 8 and 9 stand for 8, 9, 0, 0, 0; shifting them and storing 1 gives 9, 0, 0, 0, 1.
  // The count 300 is 0x012C and so is stored as 2C 01.
  const Case cases[] = {
      {"missing file is created", std::nullopt, 7, bytes({0, 0, 0, 0, 0, 0, 0, 0, 7, 0})},
      {"empty file", "", 0, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"five records", bytes({3, 0, 5, 0, 7, 0, 11, 0, 13, 0}), 2,
       bytes({0x05, 0x00, 0x07, 0x00, 0x0B, 0x00, 0x0D, 0x00, 0x02, 0x00})},
      {"two records only", bytes({8, 0, 9, 0}), 1, bytes({9, 0, 0, 0, 0, 0, 0, 0, 1, 0})},
      {"odd length: the seventh byte alone is record 4", bytes({1, 0, 2, 0, 3, 0, 0xFF}), 9,
       bytes({2, 0, 3, 0, 0xFF, 0, 0, 0, 9, 0})},
      {"bytes from offset 10 stay", bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0xAA, 0xBB}), 6,
       bytes({2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0xAA, 0xBB})},
      {"a stored -1 moves unchanged", bytes({0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), 0,
       bytes({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"largest count", "", 32767, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F})},
      {"smallest count", "", -32768, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80})},
      {"high byte carried", bytes({0, 0, 0x39, 0x30, 0, 0, 0, 0, 0, 0}), 300,
       bytes({0x39, 0x30, 0, 0, 0, 0, 0, 0, 0x2C, 0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A missing file is passed as an empty history. The result is compared with the ten record
    // bytes alone, so a tail from offset 10 on is not part of what rolledHistory returns.
    EXPECT_EQ(rolledHistory(c.before.value_or(""), c.count, "VESTRA.SU1"), c.after.substr(0, 10));
  }
}

TEST(RolledHistory, TwoNightsInOneDayShiftTwice) {
  // The records go from 1, 2, 3, 4, 5 to 2, 3, 4, 5, 10 and then to 3, 4, 5, 10, 20. Nothing ties
  // a shift to the calendar day; one call is one shift.
  std::string history = bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
  history = rolledHistory(history, 10, "VESTRA.SU2");
  history = rolledHistory(history, 20, "VESTRA.SU2");
  EXPECT_EQ(history, bytes({3, 0, 4, 0, 5, 0, 10, 0, 20, 0}));
}

TEST(RolledHistory, ACountOutOfRangeIsOverflow) {
  // The first two values lie just outside the 16-bit range. The low 32 bits of 1 << 40 are all
  // zero, so a check made after narrowing would take it for 0.
  for (std::int64_t count : {std::int64_t{32768}, std::int64_t{-32769}, std::int64_t{1} << 40}) {
    try {
      rolledHistory("", count, "VESTRA.SU3");
      ADD_FAILURE() << count;
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), 6) << count;
      EXPECT_EQ(e.place(), "store count in VESTRA.SU3");
      // The reason states the limit the count passed.
      EXPECT_EQ(e.reason(), std::to_string(count) +
                                (count > 0 ? " is more than 32767" : " is less than -32768") +
                                ", the limit of a counter file's record");
    }
  }
}

TEST_F(DayCounterFileTest, ReadOfAMissingFileIsFiveZerosAndCreatesNothing) {
  EXPECT_EQ(readDayCounts(host, "VESTRA.SU3"), (DayCounts{0, 0, 0, 0, 0}));
  EXPECT_FALSE(board.has("VESTRA.SU3"));
}

TEST_F(DayCounterFileTest, ReadTakesSignedLittleEndianRecordsAndAShortTail) {
  // FB FF is -5 and 00 80 is -32768. The ninth byte has no partner, so its high byte counts as 0
  // and C8 reads as 200, not as -56.
  board.put("VESTRA.SU1", bytes({0x01, 0x00, 0xFB, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0xC8}));
  EXPECT_EQ(readDayCounts(host, "VESTRA.SU1"), (DayCounts{1, -5, -32768, 32767, 200}));
  EXPECT_EQ(board.get("VESTRA.SU1").size(), 9u);  // reading changes nothing
}

TEST_F(DayCounterFileTest, ReadGathersShortReads) {
  // A host may hand the ten bytes over in pieces; the last record must not read as 0.
  board.put("VESTRA.SU1", bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0}));
  class Trickle : public TestHost {
   public:
    using TestHost::TestHost;
    // Three bytes at a time also split records: the second record's low byte ends the first piece
    // and its high byte starts the next.
    std::size_t read(host::FileHandle file, char* buffer, std::size_t size) override {
      return TestHost::read(file, buffer, size < 3 ? size : 3);
    }
  } trickle(board.path());
  EXPECT_EQ(readDayCounts(trickle, "VESTRA.SU1"), (DayCounts{1, 2, 3, 4, 5}));
  // Ten bytes in pieces of three take 3 + 3 + 3 + 1, so four reads are the minimum; a further read
  // to find the end of the file is allowed.
  EXPECT_GE(trickle.calls(CallKind::read), 4);
}

}  // namespace
}  // namespace vestra::stats
