// A board directory for a fuzz target: made once on a RAM file system where there is one,
// emptied again by every run and removed when the fuzzer ends; and board files made from the
// fuzzer's bytes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/RandomBoard.h"

namespace vestra::fuzz {

inline void removeBoardDirectory();

inline const std::string& boardDirectory() {
  // Never destroyed, so that the removal at exit can still name it.
  static const std::string& path = *[] {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    auto* made = new std::string(base + "/vestra-fuzz-XXXXXX");
    if (::mkdtemp(made->data()) == nullptr) std::abort();
    std::atexit(removeBoardDirectory);
    return made;
  }();
  return path;
}

inline void removeBoardDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(boardDirectory(), ignored);
}

inline void putFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(boardDirectory() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string getFile(const std::string& name) {
  std::ifstream in(boardDirectory() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void emptyBoard() {
  for (const auto& entry : std::filesystem::directory_iterator(boardDirectory())) {
    std::filesystem::remove(entry.path());
  }
}

// A log of the random boards' shapes (sessions, quotes across line ends, lines about the
// length limit, odd line ends), the fuzzer's bytes making the choices: raw bytes seldom
// reach them.
inline std::string shapedLog(const std::uint8_t* data, std::size_t size) {
  testkit::Choices choices(data, size);
  return testkit::makeLog(choices);
}

}  // namespace vestra::fuzz
