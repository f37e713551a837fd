// The random boards: the same case from the same seed and number, and, over the cases of a
// seed, every shape the differential is meant to cover. A generator that silently stopped
// producing one of them would leave that part of the hosts uncompared.
#include "support/RandomBoard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/BoardDir.h"

namespace vestra::testkit {
namespace {

using Kind = BoardEntry::Kind;

// The order of the entries counts too. The sizes are compared first so that b[i] stays in range.
bool sameEntries(const std::vector<BoardEntry>& a, const std::vector<BoardEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].path != b[i].path || a[i].bytes != b[i].bytes) return false;
  }
  return true;
}

TEST(RandomBoard, ACaseFollowsFromTheSeedAndTheNumber) {
  for (int number : {1, 2, 77}) {
    // The case is made twice in one process, so state carried over from one call to the next would
    // show as a difference.
    BoardCase a = makeBoardCase(42, number, "/other");
    BoardCase b = makeBoardCase(42, number, "/other");
    EXPECT_EQ(describe(a), describe(b));
    EXPECT_TRUE(sameEntries(a.tree, b.tree));
    EXPECT_TRUE(sameEntries(a.other, b.other));
  }
  // Changing the number alone, or the seed alone, must be enough to change the case.
  EXPECT_NE(describe(makeBoardCase(42, 1, "/other")), describe(makeBoardCase(42, 2, "/other")));
  EXPECT_NE(describe(makeBoardCase(42, 1, "/other")), describe(makeBoardCase(43, 1, "/other")));
}

TEST(RandomBoard, ChoicesFromBytesRunOutIntoZeros) {
  const std::uint8_t bytes[] = {7, 250, 1};
  Choices c(bytes, sizeof bytes);
  // A bound up to 256 uses one byte. The bound 1000 uses two, high byte first, so the last byte 1
  // and a missing one give 1 * 256 + 0 = 256.
  EXPECT_EQ(c.below(10), 7);
  EXPECT_EQ(c.below(256), 250);
  EXPECT_EQ(c.below(1000), 256 % 1000);  // two bytes: 1, then nothing left
  // Once the bytes are used up, choices go on as 0 instead of failing.
  EXPECT_EQ(c.below(10), 0);
  EXPECT_EQ(c.next(), 0u);
}

// The text lines of a log (split at CR LF, CR or LF) up to its first Ctrl-Z.
std::vector<std::string> textLines(const std::string& log) {
  // The cut at Ctrl-Z is made by shapesOf before it calls this.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < log.size(); ++i) {
    char c = log[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // CR LF is one line end: without skipping the LF, each such end would add an empty line.
      if (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A last line without an end still counts, while "a\r\n" leaves nothing over and gives one line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// In a line such as "22.12. 00:29:31  ***" the date takes 6 characters, the time 8 and the blanks
// 3, so the tag starts at offset 17. A line under 20 bytes has no tag; the check also keeps substr
// from throwing on a very short one.
std::string tagOf(const std::string& line) {
  return line.size() >= 20 ? line.substr(17, 3) : "";
}

// The shapes a case has, by name.
std::set<std::string> shapesOf(const BoardCase& boardCase) {
  std::set<std::string> shapes{"kind " + boardCase.kind};
  // There must be at least one run. The dated log is looked for by the first run's clock only.
  const core::LocalTime& t = boardCase.runs.front().clock;
  // The string comes first so that + appends a character; two chars added together would give an
  // int.
  auto two = [](int n) {
    return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
  };
  // Day, month and year take two digits each: 22 December 2026 gives 221226.
  std::string stamp = two(t.day) + two(t.month) + two(t.year % 100);
  for (const BoardEntry& e : boardCase.tree) {
    // Without a slash rfind returns npos, and npos + 1 is 0, so the whole path is the name.
    std::string name = e.path.substr(e.path.rfind('/') + 1);
    std::string upper;
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    bool fixed =
        upper.rfind("VESTRA.", 0) == 0 || upper.rfind("LOG", 0) == 0 || upper == "SYSTEM.LOG";
    if (e.kind == Kind::link) shapes.insert("link onto another file system");
    if (e.kind == Kind::directory && fixed) shapes.insert("fixed name as a directory");
    // Links and directories are done with here; what follows reads the contents of files.
    if (e.kind != Kind::file) continue;
    if (fixed && name != upper) shapes.insert("fixed name in another case");
    if (upper == stamp + ".LOG") shapes.insert("the day's dated log exists");
    if (upper.ends_with("SYSLOGS.ZIP")) shapes.insert("earlier archive");
    const std::string& b = e.bytes;
    if (upper.rfind("VESTRA.SU", 0) == 0) {
      shapes.insert("counter file of " + std::to_string(b.size()) + " bytes");
      // Counts are 16 bits, low byte first: the bytes FE FF make 0xFFFE, which the cast turns into
      // -2. The condition i + 1 < size leaves out an odd last byte.
      for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) |
                                               static_cast<std::uint8_t>(b[i + 1]) << 8);
        if (value < 0) shapes.insert("negative count");
        if (value >= 32760) shapes.insert("count near 32767");
      }
    }
    if (upper == "VESTRA.UPL" || upper == "VESTRA.DWL" || upper == "VESTRA.WHO") {
      if (b.ends_with("\r\n")) shapes.insert("earlier list ended by CR LF");
      // An empty list counts for neither shape.
      if (!b.empty() && !b.ends_with("\r\n")) shapes.insert("earlier list without a final CR LF");
    }
    if (upper != "SYSTEM.LOG") continue;
    std::string data = b.substr(0, b.find('\x1A'));
    // The first condition says that there is a Ctrl-Z, the second that at least one byte follows
    // it. With 10 bytes and the Ctrl-Z last, data has 9, and 9 + 1 < 10 fails.
    if (data.size() < b.size() && data.size() + 1 < b.size()) shapes.insert("Ctrl-Z before more");
    int sum = 0;
    // Five blanks of 32 sum to exactly 160. Bytes missing from a shorter file count as 0, so an
    // empty log is blank too.
    for (std::size_t i = 0; i < 5; ++i) sum += i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0;
    if (sum <= 160) shapes.insert("blank log");
    // The size alone decides; the lines are not counted here.
    if (b.size() > 600000) shapes.insert("counts beyond a counter file");
    if (!data.empty() && data.back() != '\r' && data.back() != '\n')
      shapes.insert("no final line end");
    // Each pair of neighbours is looked at, so a CR or LF that is the only byte does not count,
    // nor does a CR next to another CR. Writing i + 1 < size also avoids size - 1, which would
    // wrap to a huge number for an empty log.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
      if (data[i] == '\r' && data[i + 1] != '\n' && data[i + 1] != '\r') shapes.insert("CR alone");
      if (data[i + 1] == '\n' && data[i] != '\r' && data[i] != '\n') shapes.insert("LF alone");
    }
    std::size_t quote = data.find('"');
    if (quote != std::string::npos) {
      std::size_t close = data.find('"', quote + 1);
      // Only the first quote is followed, up to the next one. If none closes it, npos as the
      // length takes the rest of the log.
      std::string inside = data.substr(quote, close == std::string::npos ? close : close - quote);
      if (inside.find('\n') != std::string::npos || inside.find('\r') != std::string::npos) {
        shapes.insert("quoted line across a line end");
      }
    }
    std::vector<std::string> lines = textLines(data);
    std::string firstTag;
    for (const std::string& line : lines) {
      for (std::size_t length : {254, 255, 256, 510}) {
        if (line.size() == length) shapes.insert("line of " + std::to_string(length) + " bytes");
      }
      std::string tag = tagOf(line);
      if (tag == "UPL" || tag == "upl" || tag == "DOW" || tag == "dow")
        shapes.insert("wrong-case tag");
      // Only the first of these three tags is kept, so Upl or Dow here means that no *** came
      // before it. Tags in the wrong case do not count.
      if (firstTag.empty() && (tag == "***" || tag == "Upl" || tag == "Dow")) firstTag = tag;
    }
    if (firstTag == "Upl" || firstTag == "Dow") shapes.insert("transfer before the first ***");
    if (!lines.empty() && tagOf(lines.back()) == "***") shapes.insert("*** last");
  }
  for (const NightRun& run : boardCase.runs) {
    shapes.insert(std::string("PKZIP ") + archiverName(run.archiver));
    const core::LocalTime& c = run.clock;
    if (c.year < 1980 || c.year > 2099) shapes.insert("night outside 1980 to 2099");
    if (c.year < 1990) shapes.insert("night in the 1980s");
    if (c.year >= 2090) shapes.insert("night in the 2090s");
    // Past the last second of a 32-bit time_t, 2038-01-19 03:14:07 UTC.
    if (clockText(c) > "2038-01-19 03:14:07") shapes.insert("night past 2038-01-19");
    for (const std::string& w : run.words) {
      if (w.size() == 1 && w[0] >= 'A' && w[0] <= 'Z') shapes.insert("upper-case switch");
      if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z') shapes.insert("lower-case switch");
      if (w.empty()) shapes.insert("empty word");
      if (w.size() > 1 && w.back() == '\\') {
        shapes.insert("directory word ending in \\");
        // The last character is itself a separator at size() - 1, so a smaller position means a
        // second one: "A\B\" is deep, "A\" is not.
        if (w.find_first_of("\\/") < w.size() - 1) shapes.insert("deep directory word");
        if (w.find("NOPE") != std::string::npos) shapes.insert("missing directory word");
        if (w.front() == '\\' || w.rfind("SHM", 0) == 0)
          shapes.insert("word onto another file system");
      }
      if (w.size() > 1 && w.back() == '/') shapes.insert("directory word ending in /");
      for (const char* option : kOptionWords) {
        if (w == option) shapes.insert(std::string("option ") + option);
      }
    }
  }
  return shapes;
}

TEST(RandomBoard, TheCasesOfASeedHoldEveryShape) {
  std::map<std::string, int> seen;
  // The seed is fixed, so the same 400 cases are made on each run and a missing shape comes from a
  // change in the code, not from chance.
  for (int number = 1; number <= 400; ++number) {
    // shapesOf returns a set, so a case adds at most one to each shape, however often it holds it.
    for (const std::string& shape : shapesOf(makeBoardCase(1, number, "/other"))) ++seen[shape];
  }
  std::vector<std::string> wanted = {"kind night",
                                     "kind again",
                                     "kind killed",
                                     "kind race",
                                     "link onto another file system",
                                     "fixed name as a directory",
                                     "fixed name in another case",
                                     "the day's dated log exists",
                                     "earlier archive",
                                     "negative count",
                                     "count near 32767",
                                     "earlier list ended by CR LF",
                                     "earlier list without a final CR LF",
                                     "Ctrl-Z before more",
                                     "blank log",
                                     "counts beyond a counter file",
                                     "no final line end",
                                     "CR alone",
                                     "LF alone",
                                     "quoted line across a line end",
                                     "line of 254 bytes",
                                     "line of 255 bytes",
                                     "line of 256 bytes",
                                     "line of 510 bytes",
                                     "wrong-case tag",
                                     "transfer before the first ***",
                                     "*** last",
                                     "PKZIP move",
                                     "PKZIP fail",
                                     "PKZIP leave",
                                     "PKZIP absent",
                                     "upper-case switch",
                                     "lower-case switch",
                                     "empty word",
                                     "directory word ending in \\",
                                     "deep directory word",
                                     "missing directory word",
                                     "word onto another file system",
                                     "directory word ending in /",
                                     "night in the 1980s",
                                     "night in the 2090s",
                                     "night past 2038-01-19"};
  // Taken from the table itself, so an option word added there is demanded here without further
  // change.
  for (const char* option : kOptionWords) wanted.push_back(std::string("option ") + option);
  // The odd sizes matter as well: they end in half a count.
  for (int length = 0; length <= 12; ++length) {
    wanted.push_back("counter file of " + std::to_string(length) + " bytes");
  }
  // operator[] enters a 0 for a shape never met, so it fails here under its name.
  for (const std::string& shape : wanted) EXPECT_GT(seen[shape], 0) << shape;
  // This shape is collected only to show that no case has it.
  EXPECT_EQ(seen["night outside 1980 to 2099"], 0);
}

// The differential holds a killed run and the run after it, and a run started twice, to
// one complete night: that needs a night (no option word), the same run again after the
// kill, and no Z in a run that may be stopped while the archiver works.
TEST(RandomBoard, KilledAndRacingRunsAreOneNight) {
  for (int number = 1; number <= 400; ++number) {
    BoardCase boardCase = makeBoardCase(1, number, "/other");
    // The other kinds are free to use option words and Z, so they are passed over.
    if (boardCase.kind != "killed" && boardCase.kind != "race") continue;
    const NightRun& first = boardCase.runs.front();
    for (const std::string& w : first.words) {
      for (const char* option : kOptionWords) EXPECT_NE(w, option) << describe(boardCase);
      if (boardCase.kind == "killed") {
        EXPECT_TRUE(w != "Z" && w != "z") << describe(boardCase);
      }
    }
    // A race is one run started twice, not two runs in the list.
    if (boardCase.kind == "race") {
      EXPECT_EQ(boardCase.runs.size(), 1u);
      EXPECT_EQ(first.start, Start::twice);
      continue;
    }
    // With a single run, back() would be the first run again and the comparisons below would pass
    // on nothing, so the test has to stop here.
    ASSERT_EQ(boardCase.runs.size(), 2u);
    const NightRun& second = boardCase.runs.back();
    EXPECT_EQ(first.start, Start::killed);
    EXPECT_EQ(second.start, Start::normal);
    // Only the way of starting may differ between the two runs; clock, words and archiver are the
    // same.
    EXPECT_EQ(clockText(second.clock), clockText(first.clock));
    EXPECT_EQ(second.words, first.words);
    EXPECT_EQ(second.archiver, first.archiver);
    EXPECT_TRUE(second.before.empty());
  }
}

TEST(RandomBoard, WritesTheTreeTheOtherFileSystemAndTheRuns) {
  BoardDir dir;
  BoardCase boardCase;
  boardCase.tree = {{Kind::directory, "board", ""}, {Kind::file, "board/SYSTEM.LOG", "a\r\n"}};
  boardCase.other = {{Kind::directory, "ARCH", ""}};
  NightRun run;
  run.clock = core::LocalTime{2026, 12, 22, 23, 59, 30};
  // The empty word in the middle and the backslash at the end are what a careless writer would
  // lose.
  run.words = {"U", "", "ARCH\\"};
  run.archiver = Archiver::leave;
  boardCase.runs = {run};
  writeBoardCase(boardCase, dir.file("tree"), dir.file("other"), dir.file("runs"));
  EXPECT_EQ(dir.get("tree/board/SYSTEM.LOG"), "a\r\n");
  // The directory has to be created although no file lies in it.
  EXPECT_EQ(snapshot(dir.file("other")).at("ARCH"), "<dir>");
  EXPECT_EQ(dir.get("runs/1/clock"), "2026-12-22 23:59:30\n");
  // One word to a line: three words give three line feeds, with an empty line for the empty word.
  EXPECT_EQ(dir.get("runs/1/words"), "U\n\nARCH\\\n");
  EXPECT_EQ(dir.get("runs/1/archiver"), "leave\n");
  EXPECT_EQ(dir.get("runs/1/start"), "normal\n");
  boardCase.runs.front().start = Start::killed;
  boardCase.runs.front().killAt = 437;
  // Written again over the same places, the case must replace the old start file. A killed run
  // also carries its killAt value there, so 437 gives "kill 437".
  writeBoardCase(boardCase, dir.file("tree"), dir.file("other"), dir.file("runs"));
  EXPECT_EQ(dir.get("runs/1/start"), "kill 437\n");
}

}  // namespace
}  // namespace vestra::testkit
