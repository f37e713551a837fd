// The host layer on a POSIX system: the board directory is a directory of a case-sensitive
// file system seen the way a DOS board sees it (see Host.h for the name rules).
#pragma once

#include <string>

#include "host/Host.h"

namespace vestra::host {

class PosixHost : public Host {
 public:
  // `boardDirectory` is the directory that relative names refer to ("." for the current one);
  // any other relative directory is taken from the current one once, here.
  explicit PosixHost(std::string boardDirectory = ".");

  // For the program itself: remembers the keyboard break and ignores SIGPIPE.
  static void installSignalHandlers();

  FileHandle open(const std::string& name, OpenMode mode) override;
  std::size_t read(FileHandle file, char* buffer, std::size_t size) override;
  void write(FileHandle file, std::string_view bytes) override;
  void close(FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string& from, const std::string& to) override;
  LocalTime now() override;
  std::optional<int> runArchiver(const ArchiverCall& call) override;
  std::string_view directoryWordEnds() const override { return "\\/"; }
  std::optional<ScreenSize> terminalSize() override;
  bool screenIsUtf8() override;
  bool writeScreen(std::string_view bytes) override;
  bool breakRequested() override;

  // The host path of a DOS name: "\" becomes "/", each existing component is found without
  // regard to case, and a missing last component is upper-cased.
  std::string hostPath(const std::string& name) const override;

 private:
  struct Resolved {
    std::string path;
    bool exists = false;
  };
  Resolved resolve(const std::string& name) const;
  [[noreturn]] void fail(int errnoValue, const std::string& place, const std::string& path) const;

  std::string boardDirectory_;
};

}  // namespace vestra::host
