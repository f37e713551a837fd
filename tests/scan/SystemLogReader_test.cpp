/*
 * Checks how the board's log is split into lines, mainly by comparing the reader with a table of
 * byte strings and with modelLines on the same bytes. A test puts bytes into a BoardDir, sets a
 * TestHost on that directory, opens the log and walks it by readLine, forEachLine or countLines.
 * The outcome must not depend on block size, on threads reading ahead or on the end index, so the
 * helpers take these as arguments and the tests repeat one input over them. The other tests cover
 * read failures, logs that change after opening, the three-byte line tags and the number of
 * threads.
 */
#include "scan/SystemLogReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/LogLineModel.h"
#include "support/OpenLog.h"
#include "support/TestHost.h"

namespace vestra::scan {
namespace {

using Lines = std::vector<std::string>;
using testkit::BoardDir;
using testkit::modelLines;
using testkit::TestHost;

// Block sizes from one byte (every line crosses a block end) to the reader's own.
const std::size_t kBlockSizes[] = {1,  2,  3,  4,  5,   7,
                                   16, 63, 64, 65, 300, SystemLogReader::kDefaultBlockSize};

// The two ways through a log: atEnd and readLine line by line, or forEachLine.
enum class Walk { lineByLine, forEachLine };

// Without an index the blocks are not cut at a Ctrl-Z, and every line goes by the rules.
Lines readAll(TestHost& host, std::size_t blockSize, ReadAhead readAhead = ReadAhead::whenLarge,
              Walk walk = Walk::lineByLine, EndIndex index = EndIndex::build) {
  // The log is opened anew for each call, so one host can serve many readings from the start. It
  // is declared before the reader that works on its source and so is destroyed after it.
  testkit::OpenedLog log = testkit::openLog(host);
  SystemLogReader reader(host, log.source, blockSize, readAhead, index);
  Lines lines;
  if (walk == Walk::forEachLine) {
    // The callback returns nothing and so cannot ask the walk to stop; throwing a type of its own
    // is the way out. The list then holds 100001 lines, far above the 40000 of the longest
    // expected list, so a walk that never ends shows up as a mismatch and not as a hang.
    struct Endless {};
    try {
      reader.forEachLine([&](std::string_view line) {
        lines.emplace_back(line);
        if (lines.size() > 100000) throw Endless{};
      });
    } catch (const Endless&) {
    }
    return lines;
  }
  while (!reader.atEnd()) {
    lines.emplace_back(reader.readLine());
    if (lines.size() > 100000) break;  // a reader that stops advancing
  }
  return lines;
}

// Puts the bytes on a fresh board for one reading. The lines come back as strings of their own, so
// they stay valid after the board and the host are gone.
Lines readAll(const std::string& bytes, std::size_t blockSize, Walk walk = Walk::lineByLine,
              EndIndex index = EndIndex::build) {
  BoardDir board;
  board.put("SYSTEM.LOG", bytes);
  TestHost host(board.path());
  return readAll(host, blockSize, ReadAhead::whenLarge, walk, index);
}

// countLines's figures, and the same figures counted from the model's lines.
struct Counted {
  std::int64_t lines = 0;
  std::array<std::int64_t, 3> tagged{};
  // Compares the line count and all three tag counts at once, so one assertion on Counted covers
  // every figure.
  bool operator==(const Counted&) const = default;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside Counted; without it
// a mismatch would be printed as raw bytes.
void PrintTo(const Counted& c, std::ostream* out) {
  *out << c.lines << " lines, tagged " << c.tagged[0] << " " << c.tagged[1] << " " << c.tagged[2];
}

Counted countModel(const std::string& bytes) {
  Counted counted;
  for (const std::string& line : modelLines(bytes)) {
    ++counted.lines;
    // hasTag adds 0 or 1. The places in tagged follow the order of kTags, which is also the order
    // countLines has to fill, and kTags may not grow past the three places of the array.
    for (std::size_t k = 0; k < kTags.size(); ++k) counted.tagged[k] += hasTag(line, kTags[k]);
  }
  return counted;
}

// Takes the figures from a fresh reader in one call, with no atEnd loop before it, and puts them
// into the type the model's figures use.
Counted countAll(TestHost& host, std::size_t blockSize, ReadAhead readAhead, EndIndex index) {
  testkit::OpenedLog log = testkit::openLog(host);
  SystemLogReader reader(host, log.source, blockSize, readAhead, index);
  SystemLogReader::LineCounts counts = reader.countLines();
  return Counted{counts.lines, counts.tagged};
}

std::string repeat(std::size_t count, char c) {
  return std::string(count, c);
}

struct ReaderCase {
  const char* what;
  std::string bytes;
  Lines lines;
};

// Has to stand above the table that uses it: objects at namespace scope in one file are
// initialised from top to bottom. A plain line is cut after 255 bytes, so this is the longest one.
const std::string k255 = repeat(255, 'x');

// Each row gives the bytes and the lines they must yield. A line cut at 255 takes no terminator
// with it: 255 bytes and CR LF give the full line and then an empty one, ended by that CR LF. In
// "a\n\r\rb" the LF takes the first CR, and the second ends an empty line. Literals are split
// after \x1A where the next character is a hex digit, since "\x1Aabc" would be read as one long
// escape.
const ReaderCase kReaderCases[] = {
    {"empty file", "", {}},
    {"CR LF ends a line", "abc\r\ndef\r\n", {"abc", "def"}},
    {"no line end after the last line", "abc\r\ndef", {"abc", "def"}},
    {"an empty text line in CR LF", "abc\r\n\r\ndef\r\n", {"abc", "", "def"}},
    {"bare LF LF is one line end", "abc\n\ndef\n", {"abc", "def"}},
    {"comma, blank, second word", "first, second\r\n", {"first", "second"}},
    {"commas in a row", "a,,b", {"a", "", "b"}},
    {"comma before the line end", "a,\r\nb", {"a", "", "b"}},
    {"comma before a bare LF", "a,\nb", {"a", "", "b"}},
    {"leading blanks are dropped", "   abc\r\n", {"abc"}},
    {"a tab is data", "\tabc\r\n", {"\tabc"}},
    {"trailing blanks and tabs belong", "abc \t \r\n", {"abc \t "}},
    {"quotes inside a plain line belong", "ab\"c,d\r\n", {"ab\"c", "d"}},
    {"quoted line keeps commas and line ends", "\"a,b\r\nc\"\r\nnext\r\n", {"a,b\r\nc", "next"}},
    {"blank and tab after the quote, then the terminator", "\"q\" \t \r\nnext", {"q", "next"}},
    {"blanks after the quote, then a comma", "\"q\"  , next", {"q", "next"}},
    {"another byte after the quote opens the next line", "\"q\"x,y", {"q", "x", "y"}},
    {"leading blanks before a quote", "  \"q\"\r\n", {"q"}},
    {"empty quoted line", "\"\"\r\nx", {"", "x"}},
    {"CR takes the LFs after it", "a\r\n\n\nb", {"a", "b"}},
    {"CR before CR ends an empty line", "a\r\r\nb", {"a", "", "b"}},
    {"bare CR", "a\rb", {"a", "b"}},
    {"LF takes one CR", "a\n\rb", {"a", "b"}},
    {"LF takes one CR and then the LFs", "a\n\r\n\nb", {"a", "b"}},
    {"LF takes one CR only", "a\n\r\rb", {"a", "", "b"}},
    {"LF takes one LF and then the LFs, not a CR", "a\n\n\r\nb", {"a", "", "b"}},
    {"300 bytes: 255, then the rest",
     repeat(300, 'y') + "\r\n",
     {repeat(255, 'y'), repeat(45, 'y')}},
    {"the rest loses its leading blanks", k255 + "   rest\r\n", {k255, "rest"}},
    {"exactly 255 bytes, then CR LF", k255 + "\r\nz", {k255, "", "z"}},
    {"exactly 255 bytes, then a comma", k255 + ",z", {k255, "", "z"}},
    {"255 quoted bytes: the closing quote opens the next line",
     "\"" + k255 + "\"tail\"\r\nz",
     {k255, "tail", "z"}},
    {"a quoted line cut at 255 goes on as a plain line",
     "\"" + repeat(300, 'q') + "\"\r\n",
     {repeat(255, 'q'), repeat(45, 'q') + "\""}},
    {"a quoted line cut between its CR and LF",
     "\"" + repeat(254, 'q') + "\r\nz\"",
     {repeat(254, 'q') + "\r", "", "z\""}},
    {"Ctrl-Z first: no line",
     "\x1A"
     "abc\r\n",
     {}},
    {"Ctrl-Z ends the data inside a line",
     "abc\r\nde\x1A"
     "f\r\nghi\r\n",
     {"abc", "de"}},
    {"Ctrl-Z in a terminator", "abc\r\x1A\n", {"abc"}},
    {"Ctrl-Z inside an unclosed quote",
     "\"ab\x1A"
     "cd\"\r\n",
     {"ab"}},
    {"an unclosed quote ends with the data", "x\r\n\"ab,c", {"x", "ab,c"}},
    {"the closing quote at the end", "\"abc\"", {"abc"}},
    {"only blanks after the last line end", "abc\r\n   ", {"abc", ""}},
    {"only blanks before Ctrl-Z", "abc\r\n  \x1A", {"abc", ""}},
    {"a line of blanks", "a\r\n   \r\nb", {"a", "", "b"}},
    {"blanks only", "   ", {""}},
};

// Runs each row at twelve block sizes in three ways, 36 readings a row. EXPECT lets the remaining
// rows run after a mismatch, and the message names the row, the size and the way.
TEST(SystemLogReader, RulesAsTableOfBytes) {
  for (const ReaderCase& c : kReaderCases) {
    for (std::size_t blockSize : kBlockSizes) {
      EXPECT_EQ(readAll(c.bytes, blockSize), c.lines) << c.what << ", blocks of " << blockSize;
      EXPECT_EQ(readAll(c.bytes, blockSize, Walk::forEachLine), c.lines)
          << c.what << ", blocks of " << blockSize << ", forEachLine";
      EXPECT_EQ(readAll(c.bytes, blockSize, Walk::lineByLine, EndIndex::none), c.lines)
          << c.what << ", blocks of " << blockSize << ", no index";
    }
  }
}

TEST(SystemLogReader, AgreesWithTheRulesOnRandomLogs) {
  // The standard fixes the sequence of mt19937 for a given seed, so a failing round comes back on
  // the next run. Plain remainders are used because the library's distributions may differ between
  // platforms.
  std::mt19937 random(20261222);
  // Repeated entries are weights: of twelve, four are line-end bytes and two are blanks, so runs
  // of terminators and blanks come up often. The list has no closing zero byte, so sizeof gives
  // just the number of choices.
  const char alphabet[] = {'a', 'b', 'c', ' ', ' ', '"', ',', '\r', '\n', '\r', '\n', '\t'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    std::size_t length = random() % 700;
    while (bytes.size() < length) {
      // About one step in forty adds a run of 200 to 299 bytes, on both sides of the limit of 255.
      // The usual line takes a quarter of the other steps, and single bytes from the alphabet take
      // the rest.
      if (random() % 40 == 0) {
        bytes += repeat(200 + random() % 100, 'L');  // long lines, near and past the limit
      } else if (random() % 4 == 0) {
        bytes += "22.12. 00:29:31  *** Anruf\r\n";  // the usual line
      } else {
        bytes += alphabet[random() % sizeof alphabet];
      }
    }
    if (random() % 10 == 0) {
      // The + 1 lets the Ctrl-Z also fall behind the last byte, and it keeps the divisor above
      // zero when the random length was 0 and there are no bytes.
      auto at = static_cast<std::ptrdiff_t>(random() % (bytes.size() + 1));
      bytes.insert(bytes.begin() + at, '\x1A');
    }
    // Worked out once per round from the bytes alone; all block sizes and walks below are held
    // against this one list.
    Lines expected = modelLines(bytes);
    BoardDir board;
    board.put("SYSTEM.LOG", bytes);
    TestHost host(board.path());
    for (std::size_t blockSize : kBlockSizes) {
      ASSERT_EQ(readAll(host, blockSize), expected)
          << ::testing::PrintToString(bytes) << ", blocks of " << blockSize;
      ASSERT_EQ(readAll(host, blockSize, ReadAhead::whenLarge, Walk::forEachLine), expected)
          << ::testing::PrintToString(bytes) << ", blocks of " << blockSize << ", forEachLine";
      ASSERT_EQ(readAll(host, blockSize, ReadAhead::whenLarge, Walk::lineByLine, EndIndex::none),
                expected)
          << ::testing::PrintToString(bytes) << ", blocks of " << blockSize << ", no index";
    }
    // Blocks read ahead by threads reach the rules in order.
    for (std::size_t blockSize : {16, 65}) {
      // The log has fewer than 1000 bytes here, so only small blocks give the threads a row of
      // blocks to hand over in the right order.
      ASSERT_EQ(readAll(host, blockSize, ReadAhead::always), expected)
          << ::testing::PrintToString(bytes) << ", blocks of " << blockSize << " read ahead";
      ASSERT_EQ(readAll(host, blockSize, ReadAhead::always, Walk::forEachLine), expected)
          << ::testing::PrintToString(bytes) << ", blocks of " << blockSize
          << " read ahead, forEachLine";
    }
  }
}

TEST(SystemLogReader, CountLinesAgreesWithTheRulesOnTheTable) {
  for (const ReaderCase& c : kReaderCases) {
    BoardDir board;
    board.put("SYSTEM.LOG", c.bytes);
    TestHost host(board.path());
    // Only the line count is compared in this test. The tag counts stay zero in the expected value
    // and are not looked at.
    const Counted expected{static_cast<std::int64_t>(c.lines.size()), {}};
    for (std::size_t blockSize : kBlockSizes) {
      for (EndIndex index : {EndIndex::build, EndIndex::none}) {
        EXPECT_EQ(countAll(host, blockSize, ReadAhead::whenLarge, index).lines, expected.lines)
            << c.what << ", blocks of " << blockSize;
      }
    }
  }
}

// A Ctrl-Z in and just after a CR LF that falls at every place of a word, and so at every
// place of the word the walk stops in: a block without an index reaches the walk uncut, and
// the count ends at the Ctrl-Z as the rules do.
TEST(SystemLogReader, CountLinesEndsAtACtrlZAfterALineEnd) {
  BoardDir board;
  TestHost host(board.path());
  // Fifteen tagged lines of 28 bytes, 420 bytes in all. A count that runs on past the Ctrl-Z picks
  // them up and is far too high.
  std::string tail;
  while (tail.size() < 400) tail += "22.12. 00:29:31  *** Anruf\r\n";
  // 140 places in a row bring the CR to each position of a word of up to 64 bytes at least twice.
  // The first line stays below 255 bytes, so the limit on length plays no part.
  for (std::size_t end = 60; end < 200; ++end) {
    // Inserted at end + 1 the Ctrl-Z falls between CR and LF, at end + 2 right behind the LF, and
    // at end + 3 and end + 4 one and two bytes into the next line. The first two places give one
    // line, the last two give two.
    for (std::size_t after = 1; after <= 4; ++after) {
      std::string bytes = repeat(end, 'x') + "\r\n" + tail;
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end + after), '\x1A');
      board.put("SYSTEM.LOG", bytes);
      ASSERT_EQ(
          countAll(host, SystemLogReader::kDefaultBlockSize, ReadAhead::whenLarge, EndIndex::none),
          countModel(bytes))
          << "CR at " << end << ", Ctrl-Z " << after << " after it";
    }
  }
}

// Logs of a few blocks of mostly usual lines, the tagged ones among them, with every kind of
// line the rules treat otherwise sprinkled in: the count straight from the bytes stops at
// each of them and goes on after it.
TEST(SystemLogReader, CountLinesAgreesWithTheRulesOnRandomLogs) {
  std::mt19937 random(20261225);
  // Several of these probe the place of the tag. "Dow,Upl,***" gives three lines but one tag,
  // since the two pieces after the commas are too short to have one. With a single blank after the
  // time, bytes 18 to 20 are "plo" and not "Upl". The longest line here has 26 + 228 = 254 bytes,
  // one below the limit.
  const std::string usual[] = {
      "22.12. 00:29:31  *** Anruf auf Node 1\r\n",
      "22.12. 00:29:35  Upload: NODELIST.352, 467542 Bytes\r\n",
      "22.12. 00:29:40  Download: FILE.ZIP, 12 Bytes\r\n",
      "22.12. 00:29:41  Anrufer: Sysop Marx aus Halberstadt, 9600 bps\r\n",
      "22.12. 00:29:42  ** Warnung: Zeitlimit\r\n",
      "22.12. 00:29:43  UPL-Bereich\r\n",
      "22.12. 00:29:44  Dow,Upl,***\r\n",
      " 22.12. 00:29:45  Upload: one blank before\r\n",
      "22.12. 00:29:46 Upload: one byte short\r\n",
      "x,y,z\r\n",
      "\r\n",
      ",\r\n",
      // Long lines, measured by the walk: up to the limit, and one blank before it.
      "22.12. 00:29:47  Routing: " + repeat(180, 'R') + "\r\n",
      "22.12. 00:29:47  Routing: " + repeat(228, 'R') + "\r\n",
      " 22.12. 00:29:47  Upload: " + repeat(229, 'R') + "\r\n",
      "x, 22.12. 00:29:47  Download: " + repeat(225, 'R') + "\r\n",
  };
  // The line with 240 L has 25 + 240 = 265 bytes and is counted as two lines, of 255 and 10 bytes.
  // The one with 229 L has exactly 255, so its CR LF is left over and ends an empty line of its
  // own.
  const std::string unusual[] = {
      "\"22.12. 00:29:31  *** quoted, with a comma\"\r\n",
      "22.12. 00:29:31  *** bare LF\n",
      "22.12. 00:29:31  Upl bare CR\r",
      "22.12. 00:29:31  Dow then LF LF\r\n\n",
      "  22.12. 00:29:31  *** two blanks\r\n",
      "a,  22.12. 00:29:31  *** two blanks after a comma\r\n",
      "22.12. 00:29:31  Upload: " + repeat(240, 'L') + "\r\n",
      "22.12. 00:29:47  Routing: " + repeat(229, 'L') + "\r\n",  // 255 bytes
      "  22.12. 00:29:47  Download: " + repeat(225, 'L') + "\r\n",
      "22.12. 00:29:31  Upload: \"a quote inside\"\r\n",
      "\n\r\n",
  };
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const std::size_t length = 1000 + random() % 9000;
    // Drawn once per round, from 1 to 40. With 1 the whole log is unusual lines; with 40 long
    // stretches of usual ones lie between them.
    const unsigned odd = 1 + random() % 40;  // one line in `odd` is unusual
    while (bytes.size() < length) {
      if (random() % odd == 0) {
        bytes += unusual[random() % std::size(unusual)];
      } else {
        bytes += usual[random() % std::size(usual)];
      }
    }
    // Nine of the sixty rounds get a Ctrl-Z. The log has at least 1000 bytes, so the remainder
    // below never divides by zero.
    if (round % 7 == 0) {
      auto at = static_cast<std::ptrdiff_t>(random() % bytes.size());
      bytes.insert(bytes.begin() + at, '\x1A');
    }
    const Counted expected = countModel(bytes);
    BoardDir board;
    board.put("SYSTEM.LOG", bytes);
    TestHost host(board.path());
    // The shortest log already spans four blocks of 300, so lines are also cut by block ends while
    // they are counted.
    for (std::size_t blockSize : {std::size_t{300}, std::size_t{1024}, std::size_t{4096},
                                  SystemLogReader::kDefaultBlockSize}) {
      for (EndIndex index : {EndIndex::build, EndIndex::none}) {
        ASSERT_EQ(countAll(host, blockSize, ReadAhead::whenLarge, index), expected)
            << ::testing::PrintToString(bytes) << ", blocks of " << blockSize;
      }
      ASSERT_EQ(countAll(host, blockSize, ReadAhead::always, EndIndex::none), expected)
          << ::testing::PrintToString(bytes) << ", blocks of " << blockSize << " read ahead";
    }
  }
}

TEST(SystemLogReader, ManyBlocksOfUsualLines) {
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 20000; ++i) {
    // The name has no comma, so the one added after it splits the text into two expected lines,
    // and the blank behind that comma is dropped. The log comes to 1077780 bytes, which makes 264
    // blocks of 4096.
    std::string line = "22.12. 00:29:31  Download: FILE" + std::to_string(i) + ".ZIP";
    bytes += line + ", " + std::to_string(i) + " Bytes\r\n";
    expected.push_back(line);
    expected.push_back(std::to_string(i) + " Bytes");
  }
  EXPECT_EQ(readAll(bytes, SystemLogReader::kDefaultBlockSize), expected);
  EXPECT_EQ(readAll(bytes, 4096), expected);
  BoardDir board;
  board.put("SYSTEM.LOG", bytes);
  TestHost host(board.path());
  EXPECT_EQ(readAll(host, 4096, ReadAhead::always), expected);
  EXPECT_EQ(readAll(host, 4096, ReadAhead::always, Walk::forEachLine), expected);
}

// A line has 39 bytes, so 131 lines end at byte 5109 and the next one runs across byte 5120 into
// the bad block. The error has to wait until the walk needs that block, even if a thread met it
// much earlier.
TEST(SystemLogReader, AFailureOfAThreadReadingAheadIsRaisedAtItsBlock) {
  const std::string line = "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += line;
  BoardDir board;
  board.put("SYSTEM.LOG", bytes);
  // The block from offset 5 * 1024 on cannot be read, whichever thread comes to it.
  class BadBlock : public TestHost {
   public:
    using TestHost::TestHost;
    std::size_t readAt(host::FileHandle file, std::uint64_t offset, char* buffer,
                       std::size_t size) override {
      // The offset is compared exactly, so the failure depends on the reader's block size being
      // 1024 as well. Several threads may be in here at once; the override keeps no state of its
      // own.
      if (offset == 5 * 1024) throw core::RunError(72, "read", "injected");
      return TestHost::readAt(file, offset, buffer, size);
    }
  } host(board.path());
  testkit::OpenedLog log = testkit::openLog(host);
  SystemLogReader reader(host, log.source, 1024, ReadAhead::always);
  std::size_t lines = 0;
  try {
    while (!reader.atEnd()) {
      reader.readLine();
      // Counted only after readLine has returned, so the line that needs the bad block is left
      // out.
      ++lines;
    }
    FAIL() << "no failure";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 72);
  }
  EXPECT_EQ(lines, 5 * 1024 / line.size()) << "every line before the block, none after it";
}

TEST(SystemLogReader, ThreadsReadingAheadStopAtACtrlZAndAtAShortLog) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) bytes += "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
  std::string withEnd = bytes.substr(0, 5000) + "\x1A" + bytes.substr(5001);
  BoardDir board;
  board.put("SYSTEM.LOG", withEnd);
  TestHost host(board.path());
  EXPECT_EQ(readAll(host, 512, ReadAhead::always), modelLines(withEnd));

  board.put("SYSTEM.LOG", bytes);
  testkit::OpenedLog log = testkit::openLog(host);
  // The cut has to come after the log is opened: its length is taken then, and the reader still
  // expects 15600 bytes. The block from 8704 on is the first one that comes up short.
  std::filesystem::resize_file(board.file("SYSTEM.LOG"), 9000);
  SystemLogReader reader(host, log.source, 512, ReadAhead::always);
  try {
    while (!reader.atEnd()) reader.readLine();
    FAIL() << "read past what is left";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

TEST(SystemLogReader, ReadsTheLogAsItWasWhenTheNightBegan) {
  BoardDir board;
  board.put("SYSTEM.LOG", "first\r\nsecond\r\n");
  TestHost host(board.path());
  // Opening fixes how far the log goes, so this line has to stand before the append.
  testkit::OpenedLog log = testkit::openLog(host);
  // The board goes on writing while the night reads: those lines are the next night's.
  std::ofstream(board.file("SYSTEM.LOG"), std::ios::app | std::ios::binary) << "third\r\n";
  // The stream above was a temporary and closed at the end of its statement, so the third line is
  // already in the file when reading starts.
  SystemLogReader reader(host, log.source, 4);
  Lines lines;
  while (!reader.atEnd()) lines.emplace_back(reader.readLine());
  EXPECT_EQ(lines, (Lines{"first", "second"}));
}

TEST(SystemLogReader, ALogCutShortUnderTheNightIsInputPastEnd) {
  BoardDir board;
  board.put("SYSTEM.LOG", "first\r\nsecond\r\nthird\r\n");
  TestHost host(board.path());
  testkit::OpenedLog log = testkit::openLog(host);
  // Ten of 22 bytes stay, so the third block of 4 finds only two bytes. A shorter file than the
  // one opened is an error, not an early end of the log.
  std::filesystem::resize_file(board.file("SYSTEM.LOG"), 10);
  SystemLogReader reader(host, log.source, 4);
  try {
    while (!reader.atEnd()) reader.readLine();
    FAIL() << "read past what is left of the log";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

TEST(SystemLogReader, ReadsInLargeBlocks) {
  BoardDir board;
  board.put("system.log", repeat(1000000, 'x'));  // found without regard to case
  TestHost host(board.path());
  testkit::OpenedLog log = testkit::openLog(host);
  SystemLogReader reader(host, log.source);
  std::size_t lines = 0;
  std::size_t bytes = 0;
  while (!reader.atEnd()) {
    std::size_t size = reader.readLine().size();
    bytes += size;
    // The sum already includes this line, so a sum below the total means that more follows and the
    // line must be full. Only the last one, of 145 bytes, may be shorter.
    if (bytes < 1000000) {
      EXPECT_EQ(size, 255u);
    }
    ++lines;
  }
  EXPECT_EQ(bytes, 1000000u);
  // Rounds up: 1000000 / 255 is 3921 and a rest, which makes 3922 lines.
  EXPECT_EQ(lines, (1000000 + 254) / 255);
  // Ties the number of reads to the number of blocks and not of lines, with three calls to spare.
  EXPECT_LE(host.calls(testkit::CallKind::read), 1000000 / SystemLogReader::kDefaultBlockSize + 3);
}

// The tag starts behind 17 bytes, the length of a date and time with two blanks after it. A line
// that ends sooner gives a shorter or an empty tag, and letter case counts.
TEST(LineTag, BytesEighteenToTwenty) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {repeat(17, '.'), ""},
      {repeat(17, '.') + "*", "*"},
      {repeat(17, '.') + "**", "**"},
      {repeat(17, '.') + "***", "***"},
      {"22.12. 00:29:31  Upload: X.ZIP", "Upl"},
      {"22.12. 00:29:31  UPLOAD", "UPL"},
  };
  for (const auto& [line, tag] : cases) EXPECT_EQ(lineTag(line), tag) << line;
  EXPECT_NE(lineTag(repeat(17, '.') + "**"), kSessionTag);
  EXPECT_NE(lineTag("22.12. 00:29:31  UPLOAD"), kUploadTag);
  EXPECT_NE(lineTag("22.12. 00:29:31  download"), kDownloadTag);
}

TEST(LineTag, HasTagAgreesWithTheTagTaken) {
  // The row with the zero byte gives its length, 20, since a string made from the bare literal
  // would end at the zero.
  const std::string lines[] = {
      "",
      repeat(17, '.'),
      repeat(17, '.') + "*",
      repeat(17, '.') + "**",
      repeat(17, '.') + "***",
      repeat(17, '.') + "***x",
      repeat(16, '.') + "***",
      repeat(18, '.') + "***",
      "22.12. 00:29:31  Upload: X.ZIP",
      "22.12. 00:29:31  Upl",
      "22.12. 00:29:31  Up",
      "22.12. 00:29:31  UPLOAD",
      "22.12. 00:29:31  Download: X.ZIP",
      "22.12. 00:29:31  Dow",
      "22.12. 00:29:31  download",
      std::string("22.12. 00:29:31  D\0w", 20),
  };
  for (const std::string& line : lines) {
    for (std::string_view tag : {kSessionTag, kUploadTag, kDownloadTag}) {
      EXPECT_EQ(hasTag(line, tag), lineTag(line) == tag) << line << " " << tag;
    }
  }
  // The loop only shows that the two functions agree; these two lines pin down the answer itself,
  // for a tag that ends the line and for one that is a byte short.
  EXPECT_TRUE(hasTag("22.12. 00:29:31  Dow", kDownloadTag));
  EXPECT_FALSE(hasTag("22.12. 00:29:31  Do", kDownloadTag));
}

TEST(LineTag, LeadingBlanksAndCommasAreCutBeforeTheTagIsTaken) {
  Lines lines = readAll(
      "   22.12. 00:29:31  *** Anruf\r\n"
      "22.12. 00:29:3, 1  Upload\r\n",
      SystemLogReader::kDefaultBlockSize);
  // Stops the test here on a wrong count, as the lines below index into the list. The comma leaves
  // "22.12. 00:29:3", 14 bytes and too short for a tag.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lineTag(lines[0]), kSessionTag);
  EXPECT_EQ(lineTag(lines[1]), "");
  EXPECT_EQ(lines[2], "1  Upload");
}

}  // namespace
}  // namespace vestra::scan

namespace vestra::scan {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

// The log is 1048617 bytes long, 16 full blocks and 41 bytes more, so there is something to read
// ahead.
TEST(LogBlocks, ThreadsReadAheadOnlyWhereTheProcessMayUseMoreThanOneProcessor) {
  const std::string line = "22.12. 00:29:31  Upload: DATEI.ZIP 1234 Bytes\r\n";
  std::string bytes;
  while (bytes.size() < 16 * 65536) bytes += line;
  BoardDir board;
  board.put("SYSTEM.LOG", bytes);
  TestHost host(board.path());
  // Blocks without an index need one thread at most: the copy alone keeps ahead of the walk.
  struct Case {
    unsigned processors;
    EndIndex index;
    std::size_t threads;
  };
  // With an index the expected number is one less than the processors and at most 2; without one
  // it is at most 1. A single processor gives no thread in either case.
  for (Case c :
       {Case{1, EndIndex::build, 0}, Case{2, EndIndex::build, 1}, Case{3, EndIndex::build, 2},
        Case{64, EndIndex::build, 2}, Case{1, EndIndex::none, 0}, Case{2, EndIndex::none, 1},
        Case{64, EndIndex::none, 1}}) {
    host.processors = c.processors;
    testkit::OpenedLog log = testkit::openLog(host);
    LogBlocks blocks(host, log.source, 65536, ReadAhead::whenLarge, c.index);
    EXPECT_EQ(blocks.threadsReadingAhead(), c.threads) << c.processors << " processors";
    // The sizes must add up to the whole log whatever the number of threads, so a block that is
    // lost or handed out twice shows here.
    std::size_t read = 0;
    while (const LogBlock* block = blocks.next()) read += block->size;
    EXPECT_EQ(read, bytes.size()) << c.processors << " processors";
  }
}

}  // namespace
}  // namespace vestra::scan
