#include "stats/DayCounterFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "host/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::stats {
namespace {

using host::CallKind;
using testkit::BoardDir;
using testkit::TestHost;

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

class DayCounterFileTest : public ::testing::Test {
 protected:
  BoardDir board;
  TestHost host{board.path()};
  textio::OpenFiles files{host};

  // The error number `action` raises; fails the test when it raises none.
  template <typename Action>
  int errorOf(Action action) {
    try {
      action();
    } catch (const host::RunError& e) {
      return e.number();
    }
    ADD_FAILURE() << "no error raised";
    return 0;
  }
};

TEST_F(DayCounterFileTest, RollShiftsOneDayAndStoresTheCount) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nothing: no file
    std::int64_t count;
    std::string after;
  };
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
    BoardDir dir;
    TestHost caseHost(dir.path());
    textio::OpenFiles caseFiles(caseHost);
    if (c.before) dir.put("VESTRA.SU1", *c.before);
    rollDayCounter(caseFiles, "VESTRA.SU1", c.count);
    EXPECT_EQ(dir.get("VESTRA.SU1"), c.after);
  }
}

TEST_F(DayCounterFileTest, TwoRunsInOneDayShiftTwice) {
  board.put("VESTRA.SU2", bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0}));
  rollDayCounter(files, "VESTRA.SU2", 10);
  rollDayCounter(files, "VESTRA.SU2", 20);
  EXPECT_EQ(board.get("VESTRA.SU2"), bytes({3, 0, 4, 0, 5, 0, 10, 0, 20, 0}));
}

TEST_F(DayCounterFileTest, ReadOfAMissingFileCreatesItEmpty) {
  EXPECT_EQ(readDayCounts(files, "VESTRA.SU3"), (DayCounts{0, 0, 0, 0, 0}));
  EXPECT_EQ(board.get("VESTRA.SU3"), "");
}

TEST_F(DayCounterFileTest, ReadTakesSignedLittleEndianRecordsAndAShortTail) {
  board.put("VESTRA.SU1", bytes({0x01, 0x00, 0xFB, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0xC8}));
  EXPECT_EQ(readDayCounts(files, "VESTRA.SU1"), (DayCounts{1, -5, -32768, 32767, 200}));
  EXPECT_EQ(board.get("VESTRA.SU1").size(), 9u);  // reading changes nothing
}

TEST_F(DayCounterFileTest, ReadGathersShortReads) {
  // A host may hand the ten bytes over in pieces; the last record must not read as 0.
  board.put("VESTRA.SU1", bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0}));
  class Trickle : public TestHost {
   public:
    using TestHost::TestHost;
    std::size_t read(host::FileHandle file, char* buffer, std::size_t size) override {
      return TestHost::read(file, buffer, size < 3 ? size : 3);
    }
  } trickle(board.path());
  textio::OpenFiles trickleFiles(trickle);
  EXPECT_EQ(readDayCounts(trickleFiles, "VESTRA.SU1"), (DayCounts{1, 2, 3, 4, 5}));
  EXPECT_GE(trickle.calls(CallKind::read), 4);
}

TEST_F(DayCounterFileTest, EachFileIsWrittenOnceAndClosedBeforeTheNext) {
  scan::ActivityCounts counts;
  counts.uploads = 7;
  counts.callers = 42;
  counts.downloads = 19;
  rollDayCounters(files, counts);
  EXPECT_EQ(board.get("VESTRA.SU1"), bytes({0, 0, 0, 0, 0, 0, 0, 0, 7, 0}));
  EXPECT_EQ(board.get("VESTRA.SU2"), bytes({0, 0, 0, 0, 0, 0, 0, 0, 42, 0}));
  EXPECT_EQ(board.get("VESTRA.SU3"), bytes({0, 0, 0, 0, 0, 0, 0, 0, 19, 0}));

  std::vector<std::string> trace;
  for (const auto& call : host.callLog()) {
    if (call.kind == CallKind::open) trace.push_back("open " + call.subject);
    if (call.kind == CallKind::write) trace.push_back("write " + call.subject);
    if (call.kind == CallKind::close) trace.push_back("close " + call.subject);
  }
  std::vector<std::string> expected;
  for (std::string name : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
    expected.insert(expected.end(), {"open " + name, "close " + name, "open " + name,
                                     "write " + name, "close " + name});
  }
  EXPECT_EQ(trace, expected);
}

TEST_F(DayCounterFileTest, CountOutOfRangeLeavesAllThreeFilesUnchanged) {
  const std::string su1 = bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
  const std::string su2 = bytes({6, 0, 7, 0, 8, 0});
  const std::string su3 = bytes({9, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14});
  struct Case {
    std::int64_t uploads, callers, downloads;
  };
  const Case cases[] = {
      {32768, 1, 1},
      {1, 1, 32768},
      {1, -32769, 1},
      {0, 0, std::int64_t{1} << 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uploads << " " << c.callers << " " << c.downloads);
    BoardDir dir;
    dir.put("VESTRA.SU1", su1);
    dir.put("VESTRA.SU2", su2);
    dir.put("VESTRA.SU3", su3);
    TestHost caseHost(dir.path());
    textio::OpenFiles caseFiles(caseHost);
    scan::ActivityCounts counts;
    counts.uploads = c.uploads;
    counts.callers = c.callers;
    counts.downloads = c.downloads;
    EXPECT_EQ(errorOf([&] { rollDayCounters(caseFiles, counts); }), 6);
    EXPECT_EQ(caseHost.calls(CallKind::open), 0);
    EXPECT_EQ(dir.get("VESTRA.SU1"), su1);
    EXPECT_EQ(dir.get("VESTRA.SU2"), su2);
    EXPECT_EQ(dir.get("VESTRA.SU3"), su3);
  }
}

TEST_F(DayCounterFileTest, SingleRollOutOfRangeOpensNothing) {
  EXPECT_EQ(errorOf([&] { rollDayCounter(files, "VESTRA.SU1", 40000); }), 6);
  EXPECT_FALSE(board.has("VESTRA.SU1"));
}

TEST_F(DayCounterFileTest, RefusedWriteLeavesThatFileAsItWasAndStopsThePhase) {
  const std::string old = bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
  for (const char* name : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) board.put(name, old);
  host.failCall(CallKind::write, 2, ENOSPC);
  scan::ActivityCounts counts;
  counts.uploads = 8;
  counts.callers = 9;
  counts.downloads = 10;
  EXPECT_EQ(errorOf([&] { rollDayCounters(files, counts); }), 61);
  files.closeAll();
  EXPECT_EQ(board.get("VESTRA.SU1"), bytes({2, 0, 3, 0, 4, 0, 5, 0, 8, 0}));
  EXPECT_EQ(board.get("VESTRA.SU2"), old);
  EXPECT_EQ(board.get("VESTRA.SU3"), old);
}

TEST_F(DayCounterFileTest, AccessFailureOnTheThirdFileKeepsTheFirstTwoRolled) {
  host.failCall(CallKind::open, 5, EACCES);  // the read pass of VESTRA.SU3
  scan::ActivityCounts counts;
  counts.uploads = 1;
  counts.callers = 2;
  counts.downloads = 3;
  EXPECT_EQ(errorOf([&] { rollDayCounters(files, counts); }), 75);
  EXPECT_EQ(board.get("VESTRA.SU1"), bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(board.get("VESTRA.SU2"), bytes({0, 0, 0, 0, 0, 0, 0, 0, 2, 0}));
  EXPECT_FALSE(board.has("VESTRA.SU3"));
}

}  // namespace
}  // namespace vestra::stats
