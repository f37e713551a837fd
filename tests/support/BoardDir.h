// A fresh board directory for one test, removed again at its end.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vestra::testkit {

class BoardDir {
 public:
  BoardDir();
  ~BoardDir();
  BoardDir(const BoardDir&) = delete;
  BoardDir& operator=(const BoardDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  void put(std::string_view name, std::string_view bytes) const;
  std::string get(std::string_view name) const;  // the file's bytes; throws when missing
  bool has(std::string_view name) const;  // an entry of exactly this name, letter case included
  void makeDirectory(std::string_view name) const;

 private:
  std::string path_;
};

// Every entry below `root` by its relative path: a file's bytes, "<dir>", "<link>" or
// "<other>" (a FIFO or a device, never read).
std::map<std::string, std::string> snapshot(const std::string& root);
// The same without VESTRA.ERR, which every failed or refused run adds its record to.
std::map<std::string, std::string> snapshotWithoutErrorLog(const std::string& root);

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

}  // namespace vestra::testkit
