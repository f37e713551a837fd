/*
 * Computes the reflected CRC-32 of a byte string, one byte at a time, through a table built at
 * compile time.
 */
#include "night/Checksum.h"

#include <array>

namespace vestra::night {
namespace {

constexpr std::array<std::uint32_t, 256> kTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) c = kTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  // Empty input gives 0, as the two inversions cancel.
  return c ^ 0xFFFFFFFFu;
}

}  // namespace vestra::night
