// CRC-32 (the polynomial of zip and Ethernet): tells a whole journal from a torn one, and the
// log of a night from a new log that happens to take its place.
#pragma once

#include <cstdint>
#include <string_view>

namespace vestra::night {

std::uint32_t crc32(std::string_view bytes);

}  // namespace vestra::night
