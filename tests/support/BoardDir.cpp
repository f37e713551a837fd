/*
 * Gives each test a directory of its own under the system's temporary path and helpers to fill,
 * read and compare it. The constructor claims a random name and the destructor deletes the tree.
 * snapshot turns a tree into a map from relative path to content, so two states of a board can be
 * compared with a plain equality.
 */
#include "support/BoardDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vestra::testkit {

BoardDir::BoardDir() {
  // create_directory reports whether it made the directory, so a name already taken by
  // another test is never shared.
  static std::mt19937_64 random{std::random_device{}()};
  auto temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = temp / ("vestra-" + std::to_string(random() % 1000000000));
    // False means that the name is taken, and the loop tries another. Other failures, such as a
    // lack of permission, throw from here at once.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a board directory in " + temp.string());
}

BoardDir::~BoardDir() {
  std::error_code ignored;
  // The form with an error code is used because an exception leaving a destructor would end the
  // whole test program.
  std::filesystem::remove_all(path_, ignored);
}

void BoardDir::put(std::string_view name, std::string_view bytes) const {
  writeFile(file(name), bytes);
}

std::string BoardDir::get(std::string_view name) const {
  return readFile(file(name));
}

bool BoardDir::has(std::string_view name) const {
  // Under exactly this name: a file system that ignores case finds other spellings as well.
  std::filesystem::path path = file(name);
  std::error_code ignored;
  // If the parent directory cannot be opened, the error code makes this an empty range and the
  // answer is false instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ignored)) {
    if (entry.path().filename().string() == path.filename().string()) return true;
  }
  return false;
}

void BoardDir::makeDirectory(std::string_view name) const {
  std::filesystem::create_directories(file(name));
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = std::filesystem::relative(e.path(), root).string();
    // Links must be tested first, because is_directory and is_regular_file follow a link and would
    // report its target.
    if (e.is_symlink()) {
      entries[name] = "<link>";
    } else if (e.is_directory()) {
      entries[name] = "<dir>";
    } else if (!e.is_regular_file()) {
      entries[name] = "<other>";
    } else {
      entries[name] = readFile(e.path().string());
    }
  }
  return entries;
}

std::map<std::string, std::string> snapshotWithoutErrorLog(const std::string& root) {
  std::map<std::string, std::string> entries = snapshot(root);
  entries.erase("VESTRA.ERR");
  return entries;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // For an empty file this inserts nothing and sets the fail bit on bytes, but str() still returns
  // the empty string that is wanted.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one check reports that case as
  // well.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vestra::testkit
