#include "scan/LineEnds.h"

#include <array>
#include <bit>

#include "scan/SystemLog.h"

// SSE2 is part of every x86-64 processor; AVX2 is asked of the processor at run time. Every
// 64-bit ARM processor has NEON; a 32-bit one (ARMv7, as Debian's armhf asks) is asked at run
// time, as the baseline promises none. The NEON masks are built for the little-endian byte
// order.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VESTRA_LINE_ENDS_X86 1
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)
#define VESTRA_LINE_ENDS_NEON 1
#include <arm_neon.h>
#elif defined(__arm__) && defined(__linux__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7 && \
    !defined(__ARM_BIG_ENDIAN) && defined(__GNUC__)
#define VESTRA_LINE_ENDS_NEON32 1
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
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

// The index of `words` words, each word's masks taken by `masksOf`. The scanners of AVX2 and
// AVX-512 flatten it into a function built for their processor, as their masks cannot be
// inlined into code built for the baseline one; their processors count bits at once.
template <WordMasks (*masksOf)(const char*), bool kPopcount = false>
[[gnu::always_inline]] inline std::size_t indexWords(const char* block, std::size_t words,
                                                     std::uint32_t* out) {
  std::uint32_t* first = out;
  std::uint64_t crBefore = 0;
  for (std::size_t w = 0; w < words; ++w) {
    out = storeEnds<kPopcount>(joinEnds(masksOf(block + 64 * w), crBefore),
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

// What the walk of usual lines needs of one word, a bit for each of its bytes: the line ends
// (commas and CRs: where no LF stands alone, every line end is one of those), the bytes that make
// the words around them need the full rules, and where a tag's first two bytes stand.
struct ByteClasses {
  std::uint64_t ends;
  // A CR without an LF after it, an LF without a CR before it (the rules would take more than
  // one byte after a line end, or none), a quote, or a Ctrl-Z (the data may end there).
  std::uint64_t unusual;
  std::uint64_t tagStarts;
};

// The three bytes from `p` on as one number, the same on every byte order.
inline std::uint32_t threeBytes(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16;
}

using Tags = UsualLineWalk::Tags;

// The tag counts of one call fit 21 bits each (a call covers one block), so the three share
// one number and a line adds its tag in one addition.
inline constexpr int kTagBits = 21;

// Whether the 17 bytes from `at` on hold no line end; `ends` are those of the word at `base`,
// `endsBefore` those of the word before it, and `at` lies in one of the two.
inline bool noEndIn17(std::uint64_t endsBefore, std::uint64_t ends, std::size_t base,
                      std::size_t at) {
  constexpr std::uint64_t k17 = (std::uint64_t{1} << 17) - 1;
  if (at >= base) return ((ends >> (at - base)) & k17) == 0;
  auto shift = static_cast<unsigned>(at + 64 - base);
  return (((endsBefore >> shift) | (ends << (64 - shift))) & k17) == 0;
}

// A walk's tag counts: tag k in bits 21k and up.
struct TagCounts {
  std::uint64_t tagged = 0;
  std::uint64_t pending = 0;  // what the line under way adds to `tagged` once it ends
};

// `counts` with the tags whose first two bytes stand at `starts` in the word at `base`, each
// added to `tagged` when its line ends within the word and kept in `pending` otherwise: a line
// carries a tag when its start lies 17 bytes before the tag's bytes with no line end in
// between. Out of line, and by value, so that the walk keeps its counts in registers.
[[gnu::noinline]] TagCounts addTags(const char* block, std::size_t from, std::size_t base,
                                    std::uint64_t starts, std::uint64_t endsBefore,
                                    std::uint64_t ends, const std::array<std::uint32_t, 3>& tags,
                                    TagCounts counts) {
  for (; starts != 0; starts &= starts - 1) {
    const auto bit = static_cast<unsigned>(std::countr_zero(starts));
    const std::size_t at = base + bit;
    const std::uint32_t three = threeBytes(block + at);
    std::uint64_t add = 0;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      add |= static_cast<std::uint64_t>(three == tags[static_cast<std::size_t>(k)])
             << (kTagBits * k);
    }
    if (add == 0 || at < from + 17) continue;
    // The line starts 17 bytes before, past the blanks after the walk's start or a line
    // end; no line end may lie in between.
    const std::size_t start = at - 17;
    if (block[start] == ' ' || !noEndIn17(endsBefore, ends, base, start)) continue;
    std::size_t before = start;
    while (before > from && block[before - 1] == ' ') --before;
    if (before > from && block[before - 1] != ',' && block[before - 1] != '\n') continue;
    if ((ends >> bit) != 0) {
      counts.tagged += add;  // it ends within this word
    } else {
      counts.pending = add;
    }
  }
  return counts;
}

// The walk of usual lines on whole words, each word's classes taken by `classesOf`.
// Where a word and the next hold nothing unusual, every line that ends in the word is a
// usual line: the lines are its ends (blanks at a line's start only move its start). A word's
// lines are taken once the next word has passed too, as the rules look up to two bytes past a
// line end. A line of 255 bytes or more spans three whole words without an end, so a line
// needs its length measured only at the third such word in a row: the walk then looks ahead
// for its end, and stops where that lies too far. Per word the walk keeps only its line count
// and the last two words' ends, in registers, and its branches go the same way until it
// stops: a tag's first bytes and a long line, rare, take branches of their own. What the last
// word passed added is taken back once the walk stops (unless an unusual byte stopped it well
// inside the next word), and the last line end taken is looked for then.
template <typename Classify>
[[gnu::always_inline]] inline UsualLineCounts countWords(const char* block, std::size_t from,
                                                         std::size_t count,
                                                         const std::array<std::uint32_t, 3>& tags,
                                                         const Classify& classesOf) {
  UsualLineCounts counts;
  counts.stop = from;
  counts.resume = from;
  const std::size_t first = from / 64;
  const std::size_t words = count / 64;
  // A start at an LF goes by the rules: the LF may belong to a CR before it.
  if (first + 2 > words || block[from] == '\n') {
    return counts;
  }
  const std::uint64_t firstKeep = ~std::uint64_t{0} << (from % 64);
  auto keepOf = [&](std::size_t w) { return w == first ? firstKeep : ~std::uint64_t{0}; };
  std::int64_t lines = 0;
  TagCounts found;
  // The tag counts before the last word that changed them, and that word.
  std::uint64_t taggedBefore = 0;
  std::size_t taggedIn = ~std::size_t{0};
  // The ends of the word before and of the one before that; before the first word, words that
  // count as having ends, so that the rule of three words without one starts there.
  std::uint64_t ends1 = 1;
  std::uint64_t ends2 = 1;
  // The word where the long line under way ends, once measured.
  std::size_t longLineEnd = 0;
  // Whether the lines of the last word passed are taken too.
  bool takesLast = false;
  std::size_t w = first;
  // One word; false where the walk stops before it. `keep` clears the bytes before `from`.
  auto step = [&](std::uint64_t keep) __attribute__((always_inline)) {
    const std::size_t base = 64 * w;
    const ByteClasses classes = classesOf(block + base);
    const std::uint64_t ends = classes.ends & keep;
    if ((classes.unusual & keep) != 0) {
      // Past its first two bytes nothing unusual bears on the lines of the word before.
      takesLast = ((classes.unusual & keep) & 3) == 0;
      return false;
    }
    if (((ends | ends1 | ends2) == 0) & (w >= longLineEnd)) [[unlikely]] {
      // The line under way started after the last end of the word three back, or at `from`:
      // the two words between have none, and the word before them passed the rule of three.
      std::size_t start = from;
      if (w >= first + 3) {
        const std::uint64_t before = classesOf(block + base - 192).ends & keepOf(w - 3);
        const std::size_t end =
            base - 192 + 63 - static_cast<std::size_t>(std::countl_zero(before));
        start = end + 1 + (block[end] == '\r');
      }
      std::size_t x = w + 1;
      std::uint64_t endsThere = 0;
      for (; endsThere == 0; ++x) {
        if (x + 2 > words) return false;
        const ByteClasses there = classesOf(block + 64 * x);
        if (there.unusual != 0) return false;
        endsThere = there.ends;
      }
      const std::size_t end = 64 * (x - 1) + static_cast<std::size_t>(std::countr_zero(endsThere));
      if (end - start >= kLineLimit) return false;
      longLineEnd = x - 1;
    }
    if (((classes.tagStarts & keep) | found.pending) != 0) [[unlikely]] {
      const std::uint64_t before = found.tagged;
      if (ends != 0) {
        found.tagged += found.pending;
        found.pending = 0;
      }
      if ((classes.tagStarts & keep) != 0) {
        found = addTags(block, from, base, classes.tagStarts & keep, w == first ? 0 : ends1, ends,
                        tags, found);
      }
      if (found.tagged != before) {
        taggedBefore = before;
        taggedIn = w;
      }
    }
    lines += std::popcount(ends);
    ends2 = ends1;
    ends1 = ends;
    return true;
  };
  if (!step(firstKeep)) {
    counts.resume = 64 * (first + 1);
    return counts;
  }
  for (++w; w + 2 <= words && step(~std::uint64_t{0}); ++w) {
  }
  // Past the word that stopped it; near the block's end, the rest of the block.
  counts.resume = w + 2 <= words ? 64 * (w + 1) : count;
  // The lines of the words before the last one passed, or up to it; the last of them ends
  // within the words of one line before.
  const std::size_t last = w - 1;
  counts.lines = takesLast ? lines : lines - std::popcount(ends1);
  const std::uint64_t taken = takesLast || taggedIn != last ? found.tagged : taggedBefore;
  for (std::size_t k = 0; k < 3; ++k) {
    counts.tagged[k] =
        static_cast<std::int64_t>((taken >> (kTagBits * k)) & ((1u << kTagBits) - 1));
  }
  // The last two words' ends are at hand; words further back are classified again.
  auto endsOf = [&](std::size_t x) {
    if (x == last) return ends1;
    if (x + 1 == last) return ends2;
    return classesOf(block + 64 * x).ends & keepOf(x);
  };
  for (std::size_t back = takesLast ? 0 : 1; last >= first + back; ++back) {
    const std::size_t x = last - back;
    if (const std::uint64_t ends = endsOf(x); ends != 0) {
      const std::size_t end = 64 * x + 63 - static_cast<std::size_t>(std::countl_zero(ends));
      counts.stop = end + 1 + (block[end] == '\r');
      break;
    }
  }
  return counts;
}

ByteClasses bytewiseClasses(const char* p, const Tags& pairs) {
  ByteClasses classes{};
  for (int i = 0; i < 64; ++i) {
    const auto bit = std::uint64_t{1} << i;
    const char c = p[i];
    const char next = p[i + 1];
    if (c == ',' || c == '\r') classes.ends |= bit;
    if ((c == '\r') != (next == '\n') || c == '"' || c == kEndOfData) classes.unusual |= bit;
    for (std::size_t k = 0; k < 3; ++k) {
      if (c == pairs.first[k] && next == pairs.second[k]) classes.tagStarts |= bit;
    }
  }
  return classes;
}

// The classifier on vectors of Ops::kWidth bytes, Ops being the processor's instructions.
// The vectors go by reference only: built for the baseline processor, this code may not pass
// an AVX2 vector by value, though it all ends up inlined into one function built for AVX2.
// Where the processor looks bytes up in a table (Ops::kLooksUp), the tags' first and second
// bytes are each found by one lookup of their low four bits, as with AVX-512; elsewhere by a
// comparison with each.
template <typename Ops>
struct VectorClasses {
  using Vector = typename Ops::Vector;
  Vector comma, cr, lf, quote, endOfData;
  Vector first[3];
  Vector second[3];
  Vector firstByLowBits, secondByLowBits;

  explicit VectorClasses(const Tags& tags) {
    Ops::spread(comma, ',');
    Ops::spread(cr, '\r');
    Ops::spread(lf, '\n');
    Ops::spread(quote, '"');
    Ops::spread(endOfData, kEndOfData);
    if constexpr (Ops::kLooksUp) {
      Ops::load(firstByLowBits, tags.firstByLowBits.data());
      Ops::load(secondByLowBits, tags.secondByLowBits.data());
    } else {
#pragma GCC unroll 3
      for (std::size_t k = 0; k < 3; ++k) {
        Ops::spread(first[k], tags.first[k]);
        Ops::spread(second[k], tags.second[k]);
      }
    }
  }

  ByteClasses operator()(const char* p) const {
    ByteClasses classes{};
#pragma GCC unroll 4
    for (int i = 0; i < 64 / Ops::kWidth; ++i) {
      const int shift = Ops::kWidth * i;
      const char* q = p + shift;
      Vector bytes, next, isCr, unusual, tagStart, a, b;
      Ops::load(bytes, q);
      Ops::load(next, q + 1);
      Ops::equal(isCr, bytes, cr);
      // A CR and an LF apart, a quote, or a Ctrl-Z.
      Ops::equal(unusual, next, lf);
      Ops::differ(unusual, isCr);
      Ops::equal(a, bytes, quote);
      Ops::either(unusual, a);
      Ops::equal(a, bytes, endOfData);
      Ops::either(unusual, a);
      classes.unusual |= Ops::mask(unusual) << shift;
      Ops::equal(a, bytes, comma);
      Ops::either(a, isCr);
      classes.ends |= Ops::mask(a) << shift;
      if constexpr (Ops::kLooksUp) {
        // A byte of 128 or more looks up 0, and no such byte is 0.
        Ops::lookUp(a, firstByLowBits, bytes);
        Ops::equal(tagStart, a, bytes);
        Ops::lookUp(a, secondByLowBits, next);
        Ops::equal(b, a, next);
        Ops::both(tagStart, b);
      } else {
        Ops::equal(tagStart, bytes, first[0]);
        Ops::equal(a, next, second[0]);
        Ops::both(tagStart, a);
#pragma GCC unroll 2
        for (std::size_t k = 1; k < 3; ++k) {
          Ops::equal(a, bytes, first[k]);
          Ops::equal(b, next, second[k]);
          Ops::both(a, b);
          Ops::either(tagStart, a);
        }
      }
      classes.tagStarts |= Ops::mask(tagStart) << shift;
    }
    return classes;
  }
};

// A word's line ends, CRs and LFs on vectors of Ops::kWidth bytes (see VectorClasses).
template <typename Ops>
WordMasks vectorMasks(const char* p) {
  using Vector = typename Ops::Vector;
  Vector comma, cr, lf;
  Ops::spread(comma, ',');
  Ops::spread(cr, '\r');
  Ops::spread(lf, '\n');
  WordMasks masks{0, 0, 0};
#pragma GCC unroll 4
  for (int i = 0; i < 64 / Ops::kWidth; ++i) {
    const int shift = Ops::kWidth * i;
    Vector bytes, isCr, a;
    Ops::load(bytes, p + shift);
    Ops::equal(isCr, bytes, cr);
    masks.crs |= Ops::mask(isCr) << shift;
    Ops::equal(a, bytes, comma);
    Ops::either(a, isCr);
    masks.ends |= Ops::mask(a) << shift;
    Ops::equal(a, bytes, lf);
    masks.lfs |= Ops::mask(a) << shift;
  }
  return masks;
}

#if defined(VESTRA_LINE_ENDS_X86)

std::uint64_t maskOf(__m128i hits) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
}

struct Sse2 {
  using Vector = __m128i;
  static constexpr int kWidth = 16;
  static constexpr bool kLooksUp = false;  // its byte shuffle came with SSSE3
  static void load(Vector& out, const char* p) {
    out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void spread(Vector& out, char c) { out = _mm_set1_epi8(c); }
  static void equal(Vector& out, const Vector& a, const Vector& b) { out = _mm_cmpeq_epi8(a, b); }
  static void either(Vector& a, const Vector& b) { a = _mm_or_si128(a, b); }
  static void both(Vector& a, const Vector& b) { a = _mm_and_si128(a, b); }
  static void differ(Vector& a, const Vector& b) { a = _mm_xor_si128(a, b); }
  static std::uint64_t mask(const Vector& hits) { return maskOf(hits); }
};

// Every processor with AVX2 has POPCNT and BMI1 too.
#define VESTRA_AVX2 gnu::target("avx2,popcnt,bmi")

[[VESTRA_AVX2]] inline std::uint64_t maskOf(__m256i hits) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

[[VESTRA_AVX2]] WordMasks avx2Masks(const char* p) {
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  __m256i lowCr = _mm256_cmpeq_epi8(low, cr);
  __m256i highCr = _mm256_cmpeq_epi8(high, cr);
  return {maskOf(_mm256_or_si256(_mm256_cmpeq_epi8(low, comma), lowCr)) |
              maskOf(_mm256_or_si256(_mm256_cmpeq_epi8(high, comma), highCr)) << 32,
          maskOf(lowCr) | maskOf(highCr) << 32,
          maskOf(_mm256_cmpeq_epi8(low, lf)) | maskOf(_mm256_cmpeq_epi8(high, lf)) << 32};
}

[[VESTRA_AVX2, gnu::flatten]] std::size_t indexWithAvx2(const char* block, std::size_t words,
                                                        std::uint32_t* out) {
  return indexWords<avx2Masks, true>(block, words, out);
}

// The AVX2 instructions cannot be inlined into code built for the baseline processor, so the
// walk that uses them is flattened into one function built for AVX2.
struct Avx2 {
  using Vector = __m256i;
  static constexpr int kWidth = 32;
  static constexpr bool kLooksUp = true;
  [[VESTRA_AVX2]] static void load(Vector& out, const char* p) {
    out = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[VESTRA_AVX2]] static void spread(Vector& out, char c) { out = _mm256_set1_epi8(c); }
  [[VESTRA_AVX2]] static void equal(Vector& out, const Vector& a, const Vector& b) {
    out = _mm256_cmpeq_epi8(a, b);
  }
  [[VESTRA_AVX2]] static void either(Vector& a, const Vector& b) { a = _mm256_or_si256(a, b); }
  [[VESTRA_AVX2]] static void both(Vector& a, const Vector& b) { a = _mm256_and_si256(a, b); }
  [[VESTRA_AVX2]] static void differ(Vector& a, const Vector& b) { a = _mm256_xor_si256(a, b); }
  // Within each 16 bytes, the byte of `table` at each byte's low four bits.
  [[VESTRA_AVX2]] static void lookUp(Vector& out, const Vector& table, const Vector& bytes) {
    out = _mm256_shuffle_epi8(table, bytes);
  }
  [[VESTRA_AVX2]] static std::uint64_t mask(const Vector& hits) { return maskOf(hits); }
};

[[VESTRA_AVX2, gnu::flatten]] UsualLineCounts countWithAvx2(const char* block, std::size_t from,
                                                            std::size_t count, const Tags& tags) {
  return countWords(block, from, count, tags.words, VectorClasses<Avx2>(tags));
}

// With AVX-512 BW a comparison of 64 bytes gives its word's mask at once, in a mask register:
// no movemask, no halves to join. The tags' first bytes are found by one lookup of each byte's
// low four bits, and so are their second bytes where a first byte stands: a pair of another
// tag's bytes may be taken too, which addTags then drops.
#define VESTRA_AVX512 gnu::target("avx512f,avx512bw,popcnt,bmi")

struct Avx512Classes {
  __m512i comma, cr, lf, quote, endOfData;
  // For each low four bits, the tag byte that has them; a byte that no tag byte has there.
  __m512i firstBytes, secondBytes;

  [[VESTRA_AVX512]] explicit Avx512Classes(const Tags& tags) {
    comma = _mm512_set1_epi8(',');
    cr = _mm512_set1_epi8('\r');
    lf = _mm512_set1_epi8('\n');
    quote = _mm512_set1_epi8('"');
    endOfData = _mm512_set1_epi8(kEndOfData);
    firstBytes = _mm512_load_si512(tags.firstByLowBits.data());
    secondBytes = _mm512_load_si512(tags.secondByLowBits.data());
  }

  [[VESTRA_AVX512]] ByteClasses operator()(const char* p) const {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    const __mmask64 isCr = _mm512_cmpeq_epi8_mask(bytes, cr);
    ByteClasses classes{};
    classes.ends = isCr | _mm512_cmpeq_epi8_mask(bytes, comma);
    // A CR and an LF apart, a quote, or a Ctrl-Z.
    classes.unusual = (isCr ^ _mm512_cmpeq_epi8_mask(next, lf)) |
                      _mm512_cmpeq_epi8_mask(bytes, quote) |
                      _mm512_cmpeq_epi8_mask(bytes, endOfData);
    // A byte of 128 or more looks up 0, and no such byte is 0.
    const __mmask64 first = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(firstBytes, bytes), bytes);
    classes.tagStarts =
        _mm512_mask_cmpeq_epi8_mask(first, _mm512_shuffle_epi8(secondBytes, next), next);
    return classes;
  }
};

[[VESTRA_AVX512]] WordMasks avx512Masks(const char* p) {
  const __m512i bytes = _mm512_loadu_si512(p);
  const std::uint64_t crs = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
  return {crs | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(',')), crs,
          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'))};
}

[[VESTRA_AVX512, gnu::flatten]] std::size_t indexWithAvx512(const char* block, std::size_t words,
                                                            std::uint32_t* out) {
  return indexWords<avx512Masks, true>(block, words, out);
}

[[VESTRA_AVX512, gnu::flatten]] UsualLineCounts countWithAvx512(const char* block, std::size_t from,
                                                                std::size_t count,
                                                                const Tags& tags) {
  return countWords(block, from, count, tags.words, Avx512Classes(tags));
}

bool hasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}

#endif

#if defined(VESTRA_LINE_ENDS_NEON)

// The mask of a word from its four vectors of comparisons (each byte 0 or 255): a bit for each
// byte, in order. NEON has no instruction that gathers a vector's top bits, so each byte keeps
// its own bit of eight and three pairwise additions join them.
inline std::uint64_t neonMask(const uint8x16_t (&hits)[4]) {
  const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low = vpaddq_u8(vandq_u8(hits[0], bits), vandq_u8(hits[1], bits));
  const uint8x16_t high = vpaddq_u8(vandq_u8(hits[2], bits), vandq_u8(hits[3], bits));
  uint8x16_t all = vpaddq_u8(low, high);
  all = vpaddq_u8(all, all);
  return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

WordMasks neonMasks(const char* p) {
  const uint8x16_t comma = vdupq_n_u8(',');
  const uint8x16_t cr = vdupq_n_u8('\r');
  const uint8x16_t lf = vdupq_n_u8('\n');
  uint8x16_t ends[4], crs[4], lfs[4];
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p + 16 * i));
    crs[i] = vceqq_u8(bytes, cr);
    ends[i] = vorrq_u8(vceqq_u8(bytes, comma), crs[i]);
    lfs[i] = vceqq_u8(bytes, lf);
  }
  return {neonMask(ends), neonMask(crs), neonMask(lfs)};
}

// The tags' first and second bytes are each found by one lookup of their low four bits, as
// with AVX-512; a table lookup of an index of 16 or more gives 0, so the index is those bits.
struct NeonClasses {
  uint8x16_t comma, cr, lf, quote, endOfData, lowBits, firstByLowBits, secondByLowBits;

  explicit NeonClasses(const Tags& tags)
      : comma(vdupq_n_u8(',')),
        cr(vdupq_n_u8('\r')),
        lf(vdupq_n_u8('\n')),
        quote(vdupq_n_u8('"')),
        endOfData(vdupq_n_u8(static_cast<std::uint8_t>(kEndOfData))),
        lowBits(vdupq_n_u8(15)),
        firstByLowBits(vld1q_u8(reinterpret_cast<const std::uint8_t*>(tags.firstByLowBits.data()))),
        secondByLowBits(
            vld1q_u8(reinterpret_cast<const std::uint8_t*>(tags.secondByLowBits.data()))) {}

  ByteClasses operator()(const char* p) const {
    uint8x16_t ends[4], unusual[4], starts[4];
    for (int i = 0; i < 4; ++i) {
      const auto* q = reinterpret_cast<const std::uint8_t*>(p + 16 * i);
      const uint8x16_t bytes = vld1q_u8(q);
      const uint8x16_t next = vld1q_u8(q + 1);
      const uint8x16_t isCr = vceqq_u8(bytes, cr);
      ends[i] = vorrq_u8(isCr, vceqq_u8(bytes, comma));
      // A CR and an LF apart, a quote, or a Ctrl-Z.
      unusual[i] = vorrq_u8(veorq_u8(isCr, vceqq_u8(next, lf)),
                            vorrq_u8(vceqq_u8(bytes, quote), vceqq_u8(bytes, endOfData)));
      const uint8x16_t first =
          vceqq_u8(vqtbl1q_u8(firstByLowBits, vandq_u8(bytes, lowBits)), bytes);
      const uint8x16_t second =
          vceqq_u8(vqtbl1q_u8(secondByLowBits, vandq_u8(next, lowBits)), next);
      starts[i] = vandq_u8(first, second);
    }
    return {neonMask(ends), neonMask(unusual), neonMask(starts)};
  }
};

#endif

#if defined(VESTRA_LINE_ENDS_NEON32)

// Built for NEON where the rest is built for the baseline: a processor without it never
// runs this code.
#define VESTRA_NEON32 gnu::target("fpu=neon")

bool hasNeon() {
  return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
}

// The instructions of 32-bit NEON, which has neither the 128-bit pairwise addition nor the
// 128-bit table lookup of 64-bit ARM: each goes by the vector's two halves.
struct Neon32 {
  using Vector = uint8x16_t;
  static constexpr int kWidth = 16;
  static constexpr bool kLooksUp = true;
  [[VESTRA_NEON32]] static void load(Vector& out, const char* p) {
    out = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  }
  [[VESTRA_NEON32]] static void spread(Vector& out, char c) {
    out = vdupq_n_u8(static_cast<std::uint8_t>(c));
  }
  [[VESTRA_NEON32]] static void equal(Vector& out, const Vector& a, const Vector& b) {
    out = vceqq_u8(a, b);
  }
  [[VESTRA_NEON32]] static void either(Vector& a, const Vector& b) { a = vorrq_u8(a, b); }
  [[VESTRA_NEON32]] static void both(Vector& a, const Vector& b) { a = vandq_u8(a, b); }
  [[VESTRA_NEON32]] static void differ(Vector& a, const Vector& b) { a = veorq_u8(a, b); }
  // The byte of `table` at each byte's low four bits. A byte of 128 or more looks up a byte
  // below 128, never itself, as no tag has such a byte.
  [[VESTRA_NEON32]] static void lookUp(Vector& out, const Vector& table, const Vector& bytes) {
    const uint8x16_t index = vandq_u8(bytes, vdupq_n_u8(15));
    const uint8x8x2_t halves = {{vget_low_u8(table), vget_high_u8(table)}};
    out = vcombine_u8(vtbl2_u8(halves, vget_low_u8(index)), vtbl2_u8(halves, vget_high_u8(index)));
  }
  // A bit for each byte, in order: each byte keeps its own bit of eight, and three pairwise
  // additions join them.
  [[VESTRA_NEON32]] static std::uint64_t mask(const Vector& hits) {
    const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t kept = vandq_u8(hits, bits);
    uint8x8_t joined = vpadd_u8(vget_low_u8(kept), vget_high_u8(kept));
    joined = vpadd_u8(joined, joined);
    joined = vpadd_u8(joined, joined);
    return vget_lane_u16(vreinterpret_u16_u8(joined), 0);
  }
};

[[VESTRA_NEON32, gnu::flatten]] std::size_t indexWithNeon32(const char* block, std::size_t words,
                                                            std::uint32_t* out) {
  // A population count of 64 bits is a call here: the entries are counted alongside.
  return indexWords<vectorMasks<Neon32>>(block, words, out);
}

[[VESTRA_NEON32, gnu::flatten]] UsualLineCounts countWithNeon32(const char* block, std::size_t from,
                                                                std::size_t count,
                                                                const Tags& tags) {
  return countWords(block, from, count, tags.words, VectorClasses<Neon32>(tags));
}

#endif

std::vector<LineEndScanner> findScanners() {
  std::vector<LineEndScanner> scanners{LineEndScanner::portable};
#if defined(VESTRA_LINE_ENDS_X86)
  scanners.push_back(LineEndScanner::sse2);
  if (hasAvx2()) scanners.push_back(LineEndScanner::avx2);
  if (hasAvx2() && hasAvx512()) scanners.push_back(LineEndScanner::avx512);
#elif defined(VESTRA_LINE_ENDS_NEON)
  scanners.push_back(LineEndScanner::neon);
#elif defined(VESTRA_LINE_ENDS_NEON32)
  if (hasNeon()) scanners.push_back(LineEndScanner::neon);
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
    case LineEndScanner::avx512:
      return indexWithAvx512(block, words, out);
    case LineEndScanner::avx2:
      return indexWithAvx2(block, words, out);
    case LineEndScanner::sse2:
      return indexWords<vectorMasks<Sse2>>(block, words, out);
#elif defined(VESTRA_LINE_ENDS_NEON)
    case LineEndScanner::neon:
      return indexWords<neonMasks, true>(block, words, out);
#elif defined(VESTRA_LINE_ENDS_NEON32)
    case LineEndScanner::neon:
      return indexWithNeon32(block, words, out);
#endif
    default:
      return indexWords<bytewiseMasks>(block, words, out);
  }
}

UsualLineWalk::UsualLineWalk(LineEndScanner scanner, const std::array<std::string_view, 3>& tags)
    : scanner_(scanner), tags_{} {
  for (std::size_t i = 0; i < 64; ++i) {
    tags_.firstByLowBits[i] = tags_.secondByLowBits[i] = static_cast<char>((i & 15) ^ 1);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    tags_.words[k] = threeBytes(tags[k].data());
    tags_.first[k] = tags[k][0];
    tags_.second[k] = tags[k][1];
    for (std::size_t i = 0; i < 64; i += 16) {
      tags_.firstByLowBits[i + (static_cast<unsigned char>(tags[k][0]) & 15)] = tags[k][0];
      tags_.secondByLowBits[i + (static_cast<unsigned char>(tags[k][1]) & 15)] = tags[k][1];
    }
  }
}

UsualLineCounts UsualLineWalk::count(const char* block, std::size_t from, std::size_t count) const {
  switch (scanner_) {
#if defined(VESTRA_LINE_ENDS_X86)
    case LineEndScanner::avx512:
      return countWithAvx512(block, from, count, tags_);
    case LineEndScanner::avx2:
      return countWithAvx2(block, from, count, tags_);
    case LineEndScanner::sse2:
      return countWords(block, from, count, tags_.words, VectorClasses<Sse2>(tags_));
#elif defined(VESTRA_LINE_ENDS_NEON)
    case LineEndScanner::neon:
      return countWords(block, from, count, tags_.words, NeonClasses(tags_));
#elif defined(VESTRA_LINE_ENDS_NEON32)
    case LineEndScanner::neon:
      return countWithNeon32(block, from, count, tags_);
#endif
    default:
      return countWords(block, from, count, tags_.words,
                        [&](const char* p) { return bytewiseClasses(p, tags_); });
  }
}

}  // namespace vestra::scan
