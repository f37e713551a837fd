#include "textio/TextFile.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::textio {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

class TextFileTest : public ::testing::Test {
 protected:
  BoardDir board;
  TestHost host{board.path()};
  OpenFiles files{host};
};

TEST_F(TextFileTest, OpenedAndClosedIsEmptyAndOneEndLineIsCrLf) {
  board.put("OLD.TXT", "previous content");
  files.openOutput("OLD.TXT");
  files.openOutput("ONE.TXT").endLine();
  files.closeAll();
  EXPECT_EQ(board.get("OLD.TXT"), "");
  EXPECT_EQ(board.get("ONE.TXT"), "\r\n");
}

// Held writes: an existing file is opened and gathered into without a byte or a creation
// reaching the host until the gate has run, which the first write to the host, the creation
// of a missing file or a release runs, once, even when it throws.
TEST_F(TextFileTest, HeldWritesWaitForTheGateWhichRunsOnce) {
  board.put("OLD.LST", "old\r\n");
  int gates = 0;
  files.holdWrites([&] { ++gates; });
  TextFile& old = files.openAppend("OLD.LST");
  old.writeLine("new");
  EXPECT_EQ(gates, 0) << "an existing file is only opened";
  files.openAppend("NEW.LST");
  EXPECT_EQ(gates, 1) << "a missing one is created after the gate";
  files.releaseWrites();
  files.closeAll();
  EXPECT_EQ(gates, 1);
  EXPECT_EQ(board.get("OLD.LST"), "old\r\nnew\r\n");

  // The first write to the host: a flush.
  files.holdWrites([&] { ++gates; });
  files.openAppend("OLD.LST").writeLine("more");
  EXPECT_EQ(board.get("OLD.LST"), "old\r\nnew\r\n");
  files.flushAll();
  EXPECT_EQ(gates, 2);
  EXPECT_EQ(board.get("OLD.LST"), "old\r\nnew\r\nmore\r\n");
  files.closeAll();

  // A gate that throws has run; a dropped one never runs.
  files.holdWrites([&] {
    ++gates;
    throw core::RunError(core::error::kAccess, "gate", "refused");
  });
  EXPECT_THROW(files.releaseWrites(), core::RunError);
  files.releaseWrites();
  files.holdWrites([&] { ++gates; });
  files.dropHold();
  files.releaseWrites();
  EXPECT_EQ(gates, 3);
}

TEST_F(TextFileTest, AppendKeepsTrailingCtrlZAndCreatesMissingFile) {
  board.put("LIST.TXT", "old\r\n\x1A");
  TextFile& list = files.openAppend("LIST.TXT");
  EXPECT_EQ(list.column(), 0);
  list.writeText("new");
  list.endLine();
  files.openAppend("NEW.TXT");
  files.closeAll();
  EXPECT_EQ(board.get("LIST.TXT"),
            "old\r\n\x1A"
            "new\r\n");
  EXPECT_EQ(board.get("NEW.TXT"), "");
}

TEST_F(TextFileTest, ColumnCountsEscapeBytes) {
  TextFile& f = files.openOutput("T.TXT");
  f.writeText("\x1B[31m");
  EXPECT_EQ(f.column(), 5);
  f.writeText("");
  EXPECT_EQ(f.column(), 5);
  f.writeNumber(42);
  EXPECT_EQ(f.column(), 9);
  f.endLine();
  EXPECT_EQ(f.column(), 0);
}

TEST_F(TextFileTest, TabStops) {
  struct Case {
    int column;
    int n;
    std::string expected;  // bytes written by the tab
  };
  const Case cases[] = {
      {19, 80, std::string(60, ' ')},
      {79, 80, ""},
      {80, 80, "\r\n" + std::string(79, ' ')},
      {0, 1, ""},
      {3, 1, "\r\n"},
      {0, 0, ""},
      {2, 0, "\r\n"},
      {2, -5, "\r\n"},
      {2, 300, "\r\n"},
      {0, 256, std::string(255, ' ')},
      {0, 257, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string name = "TAB" + std::to_string(index++) + ".TXT";
    TextFile& f = files.openOutput(name);
    f.writeText(std::string(static_cast<std::size_t>(c.column), 'x'));
    f.tabTo(c.n);
    files.closeAll();
    EXPECT_EQ(board.get(name), std::string(static_cast<std::size_t>(c.column), 'x') + c.expected)
        << "column " << c.column << " n " << c.n;
  }
}

TEST_F(TextFileTest, WriteLineGathersLikeWriteTextAndEndLine) {
  // Lengths around the flush size and past the buffer's, so both the flush and the growth of
  // the buffer are crossed, in any order.
  const std::size_t lengths[] = {0,      1,      255,    65536,  262141, 262142,
                                 262143, 262144, 263167, 263168, 600000, 3};
  TextFile& byLine = files.openOutput("LINE.TXT");
  TextFile& byParts = files.openOutput("PARTS.TXT");
  std::string expected;
  char fill = 'a';
  for (int round = 0; round < 3; ++round) {
    for (std::size_t length : lengths) {
      std::string line(length, fill);
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
      byLine.writeText("+");
      byLine.writeLine(line);
      EXPECT_EQ(byLine.column(), 0);
      byParts.writeText("+");
      byParts.writeText(line);
      byParts.endLine();
      expected += "+" + line + "\r\n";
    }
  }
  files.closeAll();
  EXPECT_EQ(board.get("LINE.TXT"), expected);
  EXPECT_EQ(board.get("PARTS.TXT"), expected);
}

TEST_F(TextFileTest, FailedWriteKeepsEarlierLinesAndReportsDiskFull) {
  TextFile& f = files.openOutput("BIG.TXT");
  std::string line(1000, 'a');
  // The first host write carries the first 256 KiB worth of lines; fail the second.
  host.failCall(testkit::CallKind::write, 2, ENOSPC);
  int written = 0;
  try {
    for (; written < 1000; ++written) {
      f.writeText(line);
      f.endLine();
    }
    files.closeAll();
    FAIL() << "no failure";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 61);
  }
  files.discardAll();  // as a night does after a failure
  std::string content = board.get("BIG.TXT");
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.size() % 1002, 0u) << "the file ends with a whole line";
  EXPECT_LT(content.size(), static_cast<std::size_t>(written) * 1002);
}

TEST_F(TextFileTest, OpenFailuresMapToErrorNumbers) {
  struct Case {
    int failure;
    int number;
  };
  const Case cases[] = {{EACCES, 75}, {EMFILE, 67}, {EROFS, 70},  {ENXIO, 71},
                        {EIO, 72},    {EINVAL, 5},  {ENOSPC, 61}, {EOVERFLOW, 51}};
  int n = 1;
  for (const Case& c : cases) {
    host.failCall(testkit::CallKind::open, n++, c.failure);
    try {
      files.openOutput("X.TXT");
      FAIL() << c.failure;
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), c.number) << c.failure;
    }
  }
}

TEST_F(TextFileTest, MissingDirectoryIsPathNotFoundAndDirectoryNameIsAccessDenied) {
  board.makeDirectory("SUB");
  for (auto [name, number] : {std::pair{"NOWHERE\\X.TXT", 76}, std::pair{"SUB", 75}}) {
    try {
      files.openAppend(name);
      FAIL() << name;
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), number) << name;
    }
  }
}

TEST_F(TextFileTest, NamesMatchExistingEntriesWithoutRegardToCase) {
  board.put("vestra.upl", "lower\r\n");
  TextFile& f = files.openAppend("VESTRA.UPL");
  f.writeText("more");
  f.endLine();
  files.openOutput("new.txt");
  files.closeAll();
  EXPECT_EQ(board.get("vestra.upl"), "lower\r\nmore\r\n");
  EXPECT_FALSE(board.has("VESTRA.UPL"));
  EXPECT_TRUE(board.has("NEW.TXT"));
}

TEST_F(TextFileTest, CloseAllClosesEveryFileWhenOneFails) {
  files.openOutput("A.TXT").writeText("a");
  files.openOutput("B.TXT").writeText("b");
  host.failCall(testkit::CallKind::close, 1, EIO);
  EXPECT_THROW(files.closeAll(), core::RunError);
  EXPECT_EQ(host.calls(testkit::CallKind::close), 2);
  EXPECT_EQ(board.get("A.TXT"), "a");
  EXPECT_EQ(board.get("B.TXT"), "b");
}

// Closing one file writes out what it gathered and leaves the others open, their bytes still
// gathered; a failure in closing it names it, and it is closed all the same.
TEST_F(TextFileTest, CloseOneLeavesTheOthersOpen) {
  TextFile& a = files.openOutput("A.TXT");
  a.writeText("a");
  files.openOutput("B.TXT").writeText("b");
  TextFile& c = files.openOutput("C.TXT");
  c.writeText("c");
  files.close(a);
  EXPECT_EQ(host.calls(testkit::CallKind::close), 1);
  EXPECT_EQ(board.get("A.TXT"), "a");
  EXPECT_EQ(board.get("B.TXT"), "");
  host.failCallOn(testkit::CallKind::close, "C.TXT", 1, EIO);
  try {
    files.close(c);
    ADD_FAILURE() << "the failed close was not raised";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.place(), "close C.TXT");
  }
  EXPECT_EQ(board.get("C.TXT"), "c");
  files.closeAll();
  EXPECT_EQ(host.calls(testkit::CallKind::close), 3);
  EXPECT_EQ(board.get("B.TXT"), "b");
}

// The files a round of syncAll synced, by name, in the order of the call log.
std::vector<std::string> syncedBy(TestHost& host, OpenFiles& files) {
  std::size_t from = host.callLog().size();
  files.syncAll();
  std::vector<std::string> synced;
  for (std::size_t i = from; i < host.callLog().size(); ++i) {
    if (host.callLog()[i].kind == testkit::CallKind::sync)
      synced.push_back(host.callLog()[i].subject);
  }
  return synced;
}

TEST_F(TextFileTest, SyncAllLeavesOutAFileThatExistedAndWasGivenNothingSinceItsLastSync) {
  board.put("FULL.TXT", "old\r\n");
  board.put("IDLE.TXT", "old\r\n");
  board.put("EMPTY.TXT", "");
  TextFile& full = files.openAppend("FULL.TXT");
  files.openAppend("IDLE.TXT");
  files.openAppend("EMPTY.TXT");  // at 0: it may be new, so it is synced like one
  files.openAppend("NEW.TXT");
  files.openOutput("FRESH.TXT");
  full.writeLine("new");
  using Names = std::vector<std::string>;
  EXPECT_EQ(syncedBy(host, files), (Names{"FULL.TXT", "EMPTY.TXT", "NEW.TXT", "FRESH.TXT"}));
  // Synced once, each is left out until it is given bytes again; bytes still gathered count.
  EXPECT_EQ(syncedBy(host, files), Names{});
  full.writeLine("more");
  EXPECT_EQ(syncedBy(host, files), Names{"FULL.TXT"});
  files.closeAll();
  EXPECT_EQ(board.get("FULL.TXT"), "old\r\nnew\r\nmore\r\n");
}

}  // namespace
}  // namespace vestra::textio
