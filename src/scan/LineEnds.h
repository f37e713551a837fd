// The index of line ends that the log reader builds for each block: the offsets of every
// comma, CR and LF, except an LF right after a CR. Several scanners build the same index; the
// reader takes the fastest this processor has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vestra::scan {

enum class LineEndScanner : std::uint8_t {
  portable,  // byte by byte, on any processor
  sse2,      // 16 bytes a step (every x86-64)
  avx2,      // 32 bytes a step, where the processor has AVX2
  avx512,    // 64 bytes a step into mask registers, where it has AVX-512 BW
  neon,      // 16 bytes a step (every 64-bit ARM; 32-bit ARM where it has NEON)
};

// The scanners this build and this processor can run, the fastest last.
const std::vector<LineEndScanner>& availableLineEndScanners();

// The fastest of them, the one the reader uses.
LineEndScanner fastestLineEndScanner();

// Writes the index of `block`'s first `count` bytes to `out` and returns its length. The
// scanners work on whole 64-byte words: `block` must hold `count` rounded up to 64 bytes,
// those past `count` set to 0; `out` takes up to four entries past the last end, whose
// values mean nothing.
std::size_t indexLineEnds(LineEndScanner scanner, const char* block, std::size_t count,
                          std::uint32_t* out);

// The room `out` needs for a block of `count` bytes.
constexpr std::size_t lineEndIndexRoom(std::size_t count) {
  return (count + 63) / 64 * 64 + 4;
}

// Whether the tags' first bytes differ in their low four bits, and so do their second bytes:
// the walk finds them by a lookup of those bits.
constexpr bool tagsFitTheWalk(const std::array<std::string_view, 3>& tags) {
  for (std::size_t at = 0; at < 2; ++at) {
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t k = i + 1; k < 3; ++k) {
        if (tags[i][at] != tags[k][at] && ((tags[i][at] ^ tags[k][at]) & 15) == 0) return false;
      }
    }
  }
  return true;
}

// What a walk of usual lines took: the lines, and how many of them carry each of the three
// tags.
struct UsualLineCounts {
  std::size_t stop = 0;  // offset of the first line it did not take
  // The lines from `stop` that start before this offset go by the rules (one at least): the
  // walk would stop at them again.
  std::size_t resume = 0;
  std::int64_t lines = 0;
  std::array<std::int64_t, 3> tagged{};
};

// The walk that counts usual lines straight from a block's bytes, made ready once for a
// scanner and three tags: a reader starts it again after each line that goes by the rules.
// The tags are three bytes each, of which none is a comma, CR, LF or blank, and they fit the
// walk (tagsFitTheWalk).
class UsualLineWalk {
 public:
  UsualLineWalk(LineEndScanner scanner, const std::array<std::string_view, 3>& tags);

  // Counts the lines of `block` from the line that starts at offset `from`, without an
  // index, as long as each is a line whose end the usual rules of the reader give at once
  // (see SystemLogReader.h) and that ends well before `count`; a line tagged tags[k] adds to
  // tagged[k]. Stops at or a little before the first line that needs the full rules or holds
  // a Ctrl-Z, and within the block's first and last words; the caller reads on from `stop` by
  // the rules. `block` is laid out as for indexLineEnds, with the 64 bytes past `count` set
  // to 0.
  UsualLineCounts count(const char* block, std::size_t from, std::size_t count) const;

  // The tags as the classifiers take them: each as one number, their first and their second
  // bytes, and those bytes by their low four bits (each table four times, for a lookup within
  // every 16 bytes; a byte with other low bits stands where no tag byte does).
  struct Tags {
    std::array<std::uint32_t, 3> words;
    std::array<char, 3> first;
    std::array<char, 3> second;
    alignas(64) std::array<char, 64> firstByLowBits;
    alignas(64) std::array<char, 64> secondByLowBits;
  };

 private:
  LineEndScanner scanner_;
  Tags tags_;
};

}  // namespace vestra::scan
