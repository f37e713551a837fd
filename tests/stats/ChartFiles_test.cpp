/*
 * Checks the ANSI and plain chart files byte for byte, against stored fixtures and against rows
 * built by hand. writeChartFiles fills files under temporary names, closeAll closes them, and only
 * putChartFilesInPlace brings them under the names the tests read, so the three calls belong in
 * this order. The counts usually go through scaleCounts; where a certain bar length is needed,
 * scaleWith sets it directly.
 */
#include "stats/ChartFiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::stats {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

std::string fixture(const std::string& name) {
  return testkit::readFile(testkit::sourceDir() + "/tests/stats/fixtures/" + name);
}

// A scale as the chart writer receives it, with bars chosen freely.
ChartScale scaleWith(DayCounts counts, std::array<std::int16_t, kDays> bars) {
  ChartScale scale;
  scale.dayCounts = counts;
  scale.barLength = bars;
  return scale;
}

// Splits at CR LF and steps two bytes past each one. For "a\r\nb\r\n" the start goes 0, 3, 6 and
// ends at the size of the text; a rest without a line end fails the check and is not returned.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the file must end with CR LF";
  return lines;
}

class ChartFilesTest : public ::testing::Test {
 protected:
  // As a night does: written under the temporary names, closed, then put in place.
  void write(const ChartLayout& chart, const ChartScale& scale, core::ChartLanguage language) {
    writeChartFiles(files, chart, scale, language);
    files.closeAll();
    putChartFilesInPlace(host, chart);
  }

  BoardDir board;
  TestHost host{board.path()};
  textio::OpenFiles files{host};
};

TEST_F(ChartFilesTest, EnglishChartsMatchTheComposedFiles) {
  // The title row shows the date and time, so the clock must have the value the fixtures were made
  // with. The fields run year, month, day, hour, minute, second.
  host.clock = {2027, 3, 5, 7, 4, 9};
  struct Case {
    const ChartLayout* chart;
    DayCounts counts;
  };
  const Case cases[] = {
      {&kUploadChart, {3, 5, 0, 2, 10}},
      {&kCallerChart, {-5, 1, 1, 1, 4}},
      {&kDownloadChart, {1, 0, 0, 0, 9999}},
  };
  for (const Case& c : cases) {
    write(*c.chart, scaleCounts(c.counts), core::ChartLanguage::english);
    EXPECT_EQ(board.get(c.chart->ansiFile.name),
              fixture(std::string("en/") + c.chart->ansiFile.name))
        << c.chart->ansiFile.name;
    EXPECT_EQ(board.get(c.chart->plainFile.name),
              fixture(std::string("en/") + c.chart->plainFile.name))
        << c.chart->plainFile.name;
  }
}

// Leaves the host's clock at its starting value, so the German fixtures depend on that value.
TEST_F(ChartFilesTest, GermanChartsMatchTheComposedFiles) {
  struct Case {
    const ChartLayout* chart;
    DayCounts counts;
  };
  const Case cases[] = {
      {&kUploadChart, {3, 5, 0, 2, 0}},
      {&kCallerChart, {0, 0, 12345, 0, 0}},  // the row that breaks at the tab: 19 lines
      {&kDownloadChart, {5, 6, 200, 0, 0}},
  };
  for (const Case& c : cases) {
    write(*c.chart, scaleCounts(c.counts), core::ChartLanguage::german);
    EXPECT_EQ(board.get(c.chart->ansiFile.name),
              fixture(std::string("de/") + c.chart->ansiFile.name))
        << c.chart->ansiFile.name;
    EXPECT_EQ(board.get(c.chart->plainFile.name),
              fixture(std::string("de/") + c.chart->plainFile.name))
        << c.chart->plainFile.name;
  }
}

// The frame is set by counting bytes, colour codes included. An ANSI row starts with 11 bytes of
// frame and label and 5 of colour code; 8 blocks, 4 bytes of number and 51 blanks bring it to 79.
// The plain row lacks the colour code and so has its frame after 74. A bar of 55 with 12345 fills
// the 79 exactly; 56 with 32767 needs 80 and breaks the line.
TEST_F(ChartFilesTest, BarRowsAreAlignedByTheByteCountingTab) {
  const std::string block = "\xDB";
  // The colour change at the end of a row comes after the padding, so its bytes do not move the
  // frame.
  const std::string ansiEnd = "\x1B[37m\xB3\xB2\xB2";
  auto repeat = [](int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::int16_t bar;
    std::int16_t count;
    std::vector<std::string> ansiRow;  // the lines the first bar row takes
    std::vector<std::string> plainRow;
  };
  // "\xB3" stands in a literal of its own because the 5 after it is a hex digit and would be taken
  // into the escape. A number is written with a blank before it, a place for the sign and a blank
  // after it, so -32768 takes as many bytes as 32767.
  const Case cases[] = {
      {8,
       3,
       {"\xB3"
        "5. TAG   \xB3\x1B[31m" +
        repeat(8, block) + "  3 " + std::string(51, ' ') + ansiEnd},
       {"|5. TAG   |########  3 " + std::string(51, ' ') + "|"}},
      {0,
       0,
       {"\xB3"
        "5. TAG   \xB3\x1B[31m  0 " +
        std::string(59, ' ') + ansiEnd},
       {"|5. TAG   |  0 " + std::string(59, ' ') + "|"}},
      // Ending exactly on the tab column: no blank before the frame.
      {55,
       12345,
       {"\xB3"
        "5. TAG   \xB3\x1B[31m" +
        repeat(55, block) + "  12345 " + ansiEnd},
       {"|5. TAG   |" + std::string(55, '#') + "  12345 |"}},
      {56,
       9999,
       {"\xB3"
        "5. TAG   \xB3\x1B[31m" +
        repeat(56, block) + "  9999 " + ansiEnd},
       {"|5. TAG   |" + std::string(56, '#') + "  9999 |"}},
      // Past the tab column: the line ends and the frame stands alone on the next one.
      {56,
       32767,
       {"\xB3"
        "5. TAG   \xB3\x1B[31m" +
            repeat(56, block) + "  32767 ",
        std::string(79, ' ') + ansiEnd},
       {"|5. TAG   |" + std::string(56, '#') + "  32767 ", std::string(74, ' ') + "|"}},
      {0,
       -32768,
       {"\xB3"
        "5. TAG   \xB3\x1B[31m -32768 " +
        std::string(55, ' ') + ansiEnd},
       {"|5. TAG   | -32768 " + std::string(55, ' ') + "|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bar " << c.bar << " count " << c.count);
    // Only the first day varies; the other bars are empty, so no other row can break and change
    // the line count.
    write(kUploadChart, scaleWith({c.count, 1, 2, 3, 4}, {c.bar, 0, 0, 0, 0}),
          core::ChartLanguage::german);
    auto ansi = linesOf(board.get("LOGUPL.ANS"));
    auto plain = linesOf(board.get("LOGUPL.ASC"));
    // A chart has 17 lines besides the first bar row, which makes 18, or 19 when that row breaks.
    // Checked before the lines are indexed.
    ASSERT_EQ(ansi.size(), 17 + c.ansiRow.size());
    ASSERT_EQ(plain.size(), 17 + c.plainRow.size());
    for (std::size_t i = 0; i < c.ansiRow.size(); ++i) EXPECT_EQ(ansi[5 + i], c.ansiRow[i]);
    for (std::size_t i = 0; i < c.plainRow.size(); ++i) EXPECT_EQ(plain[5 + i], c.plainRow[i]);
    // The next line is the separator either way.
    EXPECT_EQ(plain[5 + c.plainRow.size()], "|---------|" + std::string(63, '-') + "|");
  }
}

TEST_F(ChartFilesTest, TitleRowTakesTheClockWhenItIsWritten) {
  host.clock = {1999, 1, 2, 3, 4, 5};
  write(kDownloadChart, scaleCounts({0, 0, 0, 0, 0}), core::ChartLanguage::german);
  EXPECT_EQ(linesOf(board.get("LOGDWL.ASC"))[3],
            "|  KALMO                 02.01.1999   03:04                    VESTRA 0.99|");
  EXPECT_EQ(linesOf(board.get("LOGDWL.ANS"))[3],
            "\xB3  \x1B[34mKALMO\x1B[37m                 02.01.1999   03:04                    "
            "VESTRA 0.99\xB3\xB2\xB2");
}

TEST_F(ChartFilesTest, ExistingFilesAreReplaced) {
  // Longer old contents would show in the comparison if a single byte of them were left behind.
  board.put("LOGUPL.ANS", std::string(5000, 'x'));
  board.put("LOGUPL.ASC", std::string(5000, 'y'));
  host.clock = {2027, 3, 5, 7, 4, 9};
  writeChartFiles(files, kUploadChart, scaleCounts({3, 5, 0, 2, 10}), core::ChartLanguage::english);
  files.closeAll();
  // Until the new files are put in place the old chart stays whole, even though the new one is
  // already written and closed.
  EXPECT_EQ(board.get("LOGUPL.ANS"), std::string(5000, 'x')) << "not before it is put in place";
  putChartFilesInPlace(host, kUploadChart);
  EXPECT_EQ(board.get("LOGUPL.ANS"), fixture("en/LOGUPL.ANS"));
  EXPECT_EQ(board.get("LOGUPL.ASC"), fixture("en/LOGUPL.ASC"));
}

TEST_F(ChartFilesTest, NegativeBarIsAnIllegalCall) {
  try {
    // The bar of -1 is set by hand for the third day, so two rows have valid bars before the
    // failure.
    writeChartFiles(files, kUploadChart, scaleWith({1, 1, 1, 1, 1}, {0, 0, -1, 0, 0}),
                    core::ChartLanguage::german);
    FAIL() << "no error";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 5);
  }
  // The files are closed but not put in place, so the failed chart never shows under its final
  // name.
  files.closeAll();
  EXPECT_FALSE(board.has("LOGUPL.ASC"));
}

}  // namespace
}  // namespace vestra::stats
