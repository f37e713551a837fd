// A board directory for a fuzz target: made once on a RAM file system where there is one,
// emptied again by every run.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vestra::fuzz {

inline const std::string& boardDirectory() {
  static const std::string path = [] {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/vestra-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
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

}  // namespace vestra::fuzz
