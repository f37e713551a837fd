#include "support/BoardDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vestra::testkit {

BoardDir::BoardDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vestra-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

BoardDir::~BoardDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void BoardDir::put(std::string_view name, std::string_view bytes) const {
  writeFile(file(name), bytes);
}

std::string BoardDir::get(std::string_view name) const {
  return readFile(file(name));
}

bool BoardDir::has(std::string_view name) const {
  return std::filesystem::exists(file(name));
}

void BoardDir::makeDirectory(std::string_view name) const {
  std::filesystem::create_directories(file(name));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vestra::testkit
