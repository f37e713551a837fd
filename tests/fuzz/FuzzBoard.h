// Board files made from the fuzzer's bytes. The targets run their nights on a MemoryHost, so
// that an input costs no file system calls and the fuzzer gets through many more of them.
#pragma once

#include <cstdint>
#include <string>

#include "support/RandomBoard.h"

namespace vestra::fuzz {

// A log of the random boards' shapes (sessions, quotes across line ends, lines about the
// length limit, odd line ends), the fuzzer's bytes making the choices: raw bytes seldom
// reach them.
inline std::string shapedLog(const std::uint8_t* data, std::size_t size) {
  testkit::Choices choices(data, size);
  return testkit::makeLog(choices);
}

}  // namespace vestra::fuzz
