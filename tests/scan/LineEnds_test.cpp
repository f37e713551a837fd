#include "scan/LineEnds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace vestra::scan {
namespace {

// Every comma, CR and LF, except an LF right after a CR: the index, byte by byte.
std::vector<std::uint32_t> modelIndex(const std::string& bytes) {
  std::vector<std::uint32_t> ends;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    bool afterCr = i > 0 && bytes[i - 1] == '\r';
    if (c == ',' || c == '\r' || (c == '\n' && !afterCr))
      ends.push_back(static_cast<std::uint32_t>(i));
  }
  return ends;
}

std::vector<std::uint32_t> scannerIndex(LineEndScanner scanner, const std::string& bytes) {
  // Whole words, the rest zeroed, as the reader lays out its block.
  std::string block = bytes;
  block.resize((bytes.size() + 63) / 64 * 64, '\0');
  std::vector<std::uint32_t> out(lineEndIndexRoom(bytes.size()));
  out.resize(indexLineEnds(scanner, block.data(), bytes.size(), out.data()));
  return out;
}

const char* nameOf(LineEndScanner scanner) {
  switch (scanner) {
    case LineEndScanner::portable:
      return "portable";
    case LineEndScanner::sse2:
      return "sse2";
    case LineEndScanner::avx2:
      return "avx2";
    case LineEndScanner::avx512:
      return "avx512";
    case LineEndScanner::neon:
      return "neon";
  }
  return "?";
}

TEST(LineEnds, TheReaderTakesTheFastestScannerThisProcessorHas) {
  const auto& scanners = availableLineEndScanners();
  ASSERT_FALSE(scanners.empty());
  EXPECT_EQ(scanners.front(), LineEndScanner::portable);
  EXPECT_EQ(fastestLineEndScanner(), scanners.back());
#if defined(__x86_64__)
  EXPECT_NE(std::find(scanners.begin(), scanners.end(), LineEndScanner::sse2), scanners.end());
#elif defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN)
  EXPECT_EQ(scanners.back(), LineEndScanner::neon);
#elif defined(__arm__) && defined(__linux__) && !defined(__ARM_BIG_ENDIAN)
  // 32-bit ARM as the processor says: with NEON (qemu's, and most boards') the scanners'
  // tests here run the NEON one too.
  EXPECT_EQ(scanners.back() == LineEndScanner::neon, (getauxval(AT_HWCAP) & HWCAP_NEON) != 0);
#endif
}

TEST(LineEnds, EveryScannerIndexesWordEdgesAsTheBytesSay) {
  std::string crAtWordEnd = std::string(63, 'x') + "\r\n" + std::string(10, 'y');
  std::string lfAtWordStart = std::string(64, 'x') + "\n\r\n,";
  std::string crRun = std::string(62, '\r') + "\n\n\r\r\n";
  std::string manyInOneWord(64, ',');
  const std::string cases[] = {
      "",          ",",           "\n",  "\r\n",        "\n\r",
      crAtWordEnd, lfAtWordStart, crRun, manyInOneWord, manyInOneWord + manyInOneWord + "\r"};
  for (LineEndScanner scanner : availableLineEndScanners()) {
    for (const std::string& bytes : cases) {
      EXPECT_EQ(scannerIndex(scanner, bytes), modelIndex(bytes))
          << nameOf(scanner) << " on " << testing::PrintToString(bytes);
    }
  }
}

TEST(LineEnds, EveryScannerAgreesWithTheBytesOnRandomBlocks) {
  std::mt19937 random(20261222);
  // Words with many ends and words with a few, and bytes above 0x7F.
  const std::string dense = ",\r\n\r\n \"x\x1A\x80\xFF";
  const std::string sparse = std::string(",\r\n") + std::string(60, 'x') + "\x80";
  for (int round = 0; round < 400; ++round) {
    const std::string& alphabet = round % 2 == 0 ? dense : sparse;
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, 700)(random), '\0');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    auto expected = modelIndex(bytes);
    for (LineEndScanner scanner : availableLineEndScanners()) {
      ASSERT_EQ(scannerIndex(scanner, bytes), expected)
          << nameOf(scanner) << " on " << testing::PrintToString(bytes);
    }
  }
}

// The counts of one word's worth of usual lines are the same from every scanner, from every
// place a walk may start; the reader's tests compare the fastest with the rules.
TEST(LineEnds, EveryScannerCountsTheSameUsualLines) {
  std::mt19937 random(20261225);
  const std::array<std::string_view, 3> tags = {"***", "Upl", "Dow"};
  const std::string pieces[] = {"22.12. 00:29:31  *** Anruf",
                                "22.12. 00:29:35  Upload: A.ZIP",
                                "22.12. 00:29:40  Download",
                                "\r\n",
                                ",",
                                " ",
                                "\"",
                                "\n",
                                "\r",
                                "x",
                                "Upl",
                                "**",
                                "Do"};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const std::size_t length = 200 + random() % 800;
    while (bytes.size() < length) {
      // Mostly whole usual lines, so that walks go on for several words.
      bytes +=
          random() % 3 != 0 ? pieces[random() % 3] + "\r\n" : pieces[random() % std::size(pieces)];
    }
    std::string block = bytes;
    block.resize((bytes.size() + 63) / 64 * 64 + 64, '\0');
    for (std::size_t from = 0; from < bytes.size(); from += 1 + random() % 7) {
      UsualLineCounts portable =
          UsualLineWalk(LineEndScanner::portable, tags).count(block.data(), from, bytes.size());
      ASSERT_GE(portable.stop, from);
      for (LineEndScanner scanner : availableLineEndScanners()) {
        UsualLineCounts counts =
            UsualLineWalk(scanner, tags).count(block.data(), from, bytes.size());
        ASSERT_EQ(counts.stop, portable.stop) << nameOf(scanner) << " from " << from;
        ASSERT_EQ(counts.resume, portable.resume) << nameOf(scanner) << " from " << from;
        ASSERT_EQ(counts.lines, portable.lines) << nameOf(scanner) << " from " << from;
        ASSERT_EQ(counts.tagged, portable.tagged) << nameOf(scanner) << " from " << from;
      }
    }
  }
}

// On a log of nothing but usual lines the walk goes through to the block's last words, and
// its counts are the lines' own.
TEST(LineEnds, TheCountOfUsualLinesGoesThroughALogOfThem) {
  const std::array<std::string_view, 3> tags = {"***", "Upl", "Dow"};
  std::string bytes;
  for (int i = 0; i < 100; ++i) {
    bytes += "22.12. 00:29:31  *** Anruf\r\n22.12. 00:29:35  Upload: A.ZIP, 12 Bytes\r\n";
    bytes += "22.12. 00:29:40  Download: B.ZIP\r\n 22.12. 00:29:41  Upl after a blank\r\n";
  }
  std::string block = bytes;
  block.resize((bytes.size() + 63) / 64 * 64 + 64, '\0');
  // The walk starts at the line after the first word.
  const std::size_t from = bytes.find("22.12.", 64);
  for (LineEndScanner scanner : availableLineEndScanners()) {
    UsualLineCounts counts = UsualLineWalk(scanner, tags).count(block.data(), from, bytes.size());
    EXPECT_GE(counts.stop, bytes.size() - 3 * 64) << nameOf(scanner);
    ASSERT_LE(counts.stop, bytes.size());
    // Every line from `from` to `stop`, counted as the lines are.
    std::string taken = bytes.substr(from, counts.stop - from);
    std::int64_t lines = 0;
    std::array<std::int64_t, 3> tagged{};
    for (std::size_t at = 0; at < taken.size();) {
      std::size_t end = taken.find_first_of(",\r", at);
      std::size_t start = taken[at] == ' ' ? at + 1 : at;
      std::string line = taken.substr(start, end - start);
      ++lines;
      for (std::size_t k = 0; k < 3; ++k) {
        tagged[k] += line.size() >= 20 && line.compare(17, 3, tags[k]) == 0;
      }
      at = end + (taken[end] == '\r' ? 2 : 1);
      if (taken[end] == ',' && at < taken.size() && taken[at] == ' ') ++at;
    }
    EXPECT_EQ(counts.lines, lines) << nameOf(scanner);
    EXPECT_EQ(counts.tagged, tagged) << nameOf(scanner);
    EXPECT_GT(tagged[0], 90);
  }
}

}  // namespace
}  // namespace vestra::scan
