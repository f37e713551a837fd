#include "scan/LineEnds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vestra::scan
