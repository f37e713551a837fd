// The index of line ends that the log reader builds for each block: the offsets of every
// comma, CR and LF, except an LF right after a CR. Several scanners build the same index; the
// reader takes the fastest this processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vestra::scan {

enum class LineEndScanner : std::uint8_t {
  portable,  // byte by byte, on any processor
  sse2,      // 16 bytes a step (every x86-64)
  avx2,      // 32 bytes a step, where the processor has AVX2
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

}  // namespace vestra::scan
