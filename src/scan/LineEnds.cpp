#include "scan/LineEnds.h"

#include <bit>

// SSE2 is part of every x86-64 processor; AVX2 is asked of the processor at run time.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VESTRA_LINE_ENDS_X86 1
#include <immintrin.h>
#endif

namespace vestra::scan {
namespace {

// Stores the offsets of the set bits of `bits` from `base` on; returns the end of the
// entries. A word holds one or two ends as a rule: four entries are stored without a test
// (those past the word's own are overwritten next), more in a loop. With a population count
// instruction the number of entries is known at once; without one it is counted alongside.
template <bool kPopcount>
[[gnu::always_inline]] inline std::uint32_t* storeEnds(std::uint64_t bits, std::uint32_t base,
                                                       std::uint32_t* out) {
  // The top bit keeps countr_zero from a test for an empty word.
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  std::size_t found = 0;
  if constexpr (kPopcount) found = static_cast<std::size_t>(std::popcount(bits));
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    out[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits | kTop));
    if constexpr (!kPopcount) found += bits != 0;
    bits &= bits - 1;
  }
  if constexpr (kPopcount) {
    for (std::size_t i = 4; i < found; ++i) {
      out[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
  } else {
    while (bits != 0) {
      out[found++] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
  }
  return out + found;
}

// The masks of one word's commas and CRs (`ends`), CRs and LFs.
struct WordMasks {
  std::uint64_t ends;
  std::uint64_t crs;
  std::uint64_t lfs;
};

// A word's line ends from its masks. An LF right after a CR belongs to that CR; `crBefore`
// carries the word's last CR into the next word.
inline std::uint64_t joinEnds(const WordMasks& masks, std::uint64_t& crBefore) {
  std::uint64_t afterCr = (masks.crs << 1) | crBefore;
  crBefore = masks.crs >> 63;
  return masks.ends | (masks.lfs & ~afterCr);
}

// The index of `words` words, each word's masks taken by `masksOf`. The AVX2 scanner has a
// loop of its own: its masks cannot be inlined into code built for the baseline processor.
template <WordMasks (*masksOf)(const char*)>
std::size_t indexWords(const char* block, std::size_t words, std::uint32_t* out) {
  std::uint32_t* first = out;
  std::uint64_t crBefore = 0;
  for (std::size_t w = 0; w < words; ++w) {
    out = storeEnds<false>(joinEnds(masksOf(block + 64 * w), crBefore),
                           static_cast<std::uint32_t>(64 * w), out);
  }
  return static_cast<std::size_t>(out - first);
}

WordMasks bytewiseMasks(const char* p) {
  WordMasks masks{0, 0, 0};
  for (int i = 0; i < 64; ++i) {
    masks.ends |= static_cast<std::uint64_t>(p[i] == ',' || p[i] == '\r') << i;
    masks.crs |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    masks.lfs |= static_cast<std::uint64_t>(p[i] == '\n') << i;
  }
  return masks;
}

#if defined(VESTRA_LINE_ENDS_X86)

std::uint64_t maskOf(__m128i hits) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
}

WordMasks sse2Masks(const char* p) {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  WordMasks masks{0, 0, 0};
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i isCr = _mm_cmpeq_epi8(bytes, cr);
    masks.ends |= maskOf(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), isCr)) << (16 * i);
    masks.crs |= maskOf(isCr) << (16 * i);
    masks.lfs |= maskOf(_mm_cmpeq_epi8(bytes, lf)) << (16 * i);
  }
  return masks;
}

// Every processor with AVX2 has POPCNT and BMI1 too.
#define VESTRA_AVX2 gnu::target("avx2,popcnt,bmi")

[[VESTRA_AVX2]] inline std::uint64_t maskOf(__m256i hits) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

[[VESTRA_AVX2]] std::size_t indexWithAvx2(const char* block, std::size_t words,
                                          std::uint32_t* out) {
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  std::uint32_t* first = out;
  std::uint64_t crBefore = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const char* p = block + 64 * w;
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    __m256i lowCr = _mm256_cmpeq_epi8(low, cr);
    __m256i highCr = _mm256_cmpeq_epi8(high, cr);
    WordMasks masks{maskOf(_mm256_or_si256(_mm256_cmpeq_epi8(low, comma), lowCr)) |
                        maskOf(_mm256_or_si256(_mm256_cmpeq_epi8(high, comma), highCr)) << 32,
                    maskOf(lowCr) | maskOf(highCr) << 32,
                    maskOf(_mm256_cmpeq_epi8(low, lf)) | maskOf(_mm256_cmpeq_epi8(high, lf)) << 32};
    out = storeEnds<true>(joinEnds(masks, crBefore), static_cast<std::uint32_t>(64 * w), out);
  }
  return static_cast<std::size_t>(out - first);
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}

#endif

std::vector<LineEndScanner> findScanners() {
  std::vector<LineEndScanner> scanners{LineEndScanner::portable};
#if defined(VESTRA_LINE_ENDS_X86)
  scanners.push_back(LineEndScanner::sse2);
  if (hasAvx2()) scanners.push_back(LineEndScanner::avx2);
#endif
  return scanners;
}

}  // namespace

const std::vector<LineEndScanner>& availableLineEndScanners() {
  static const std::vector<LineEndScanner> scanners = findScanners();
  return scanners;
}

LineEndScanner fastestLineEndScanner() {
  return availableLineEndScanners().back();
}

std::size_t indexLineEnds(LineEndScanner scanner, const char* block, std::size_t count,
                          std::uint32_t* out) {
  std::size_t words = (count + 63) / 64;
  switch (scanner) {
#if defined(VESTRA_LINE_ENDS_X86)
    case LineEndScanner::avx2:
      return indexWithAvx2(block, words, out);
    case LineEndScanner::sse2:
      return indexWords<sse2Masks>(block, words, out);
#endif
    default:
      return indexWords<bytewiseMasks>(block, words, out);
  }
}

}  // namespace vestra::scan
