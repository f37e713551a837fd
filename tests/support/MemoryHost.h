// A host whose board lives in memory: files and directories found by name without regard to
// case as the real hosts find them, a fixed clock, the screen and the diagnostics captured,
// and a record of the files that were created, read and removed. For tests that need no real
// directory, and for the fuzz targets, which run whole nights on it thousands of times a
// second. It fails nothing by itself and keeps everything it is given: nothing is lost in a
// crash, there being none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

namespace vestra::testkit {

class MemoryHost : public host::Host {
 public:
  MemoryHost() = default;
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // Names: "\" and "/" both separate directories, and a name is taken from the top of the
  // one tree whether it starts with one or not. An existing entry is found without regard to
  // case; what a name creates takes the upper-case spelling of its last part.

  // Puts a file (replacing one of that name) or a directory, with the directories above it.
  void put(const std::string& name, std::string_view bytes);
  void makeDirectory(const std::string& name);
  // A file's bytes; nothing when there is no such file.
  std::optional<std::string> get(const std::string& name) const;
  // Every file by its own spelling and every directory as "<dir>", with this system's
  // separator between directories: as testkit::snapshot() shows a real board.
  std::map<std::string, std::string> snapshot() const;

  // Files by the names the run gave, in order: each open that created one; each opening
  // that read gave bytes of (read or readAt, once an opening); each removal.
  std::vector<std::string> createdFiles() const;
  std::vector<std::string> readFiles() const;
  std::vector<std::string> removedFiles() const;

  core::LocalTime clock{2026, 12, 22, 23, 59, 30};
  std::optional<host::ScreenSize> screenSize;  // nothing: standard output is no terminal
  bool utf8 = true;
  std::string screen;       // everything written to the screen
  std::string diagnostics;  // everything written to standard error
  bool breakPressed = false;
  // The archiver, called on this host; when unset, there is none to be found.
  std::function<host::ArchiverOutcome(MemoryHost&, const host::ArchiverCall&)> archiver;

  host::FileHandle open(const std::string& name, host::OpenMode mode) override;
  std::size_t read(host::FileHandle file, char* buffer, std::size_t size) override;
  std::size_t readAt(host::FileHandle file, std::uint64_t offset, char* buffer,
                     std::size_t size) override;
  void seek(host::FileHandle file, std::uint64_t offset) override;
  void write(host::FileHandle file, std::string_view bytes) override;
  void close(host::FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  void replace(const std::string& from, const std::string& to) override;
  host::PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string&, const std::string&) override { return true; }
  std::string hostPath(const std::string& name) const override;
  void truncate(host::FileHandle file, std::uint64_t size) override;
  void sync(host::FileHandle file) override;
  void syncDirectory(const std::string&) override {}
  host::FileIdentity identify(host::FileHandle file) override;
  std::optional<host::FileIdentity> identify(const std::string& name) override;
  void checkWritableFile(const std::string& name) override;
  void checkWritableDirectory(const std::string& name) override;
  void lockBoard() override {}
  core::LocalTime now() override { return clock; }
  host::ArchiverOutcome runArchiver(const host::ArchiverCall& call) override;
  // The command words as this system's own host takes them.
  std::string_view directoryWordEnds() const override;
  bool slashOptions() const override;
  std::optional<std::string> archiverStart(const host::ArchiverCall& call) const override;
  std::optional<host::ScreenSize> terminalSize() override { return screenSize; }
  bool screenIsUtf8() override { return utf8; }
  bool writeScreen(std::string_view bytes) override;
  void writeDiagnostic(std::string_view bytes) override;
  bool breakRequested() override { return breakPressed; }

 private:
  struct File {
    std::string bytes;
    std::uint64_t number = 0;
  };
  // A file, or a directory when `file` is empty.
  struct Entry {
    std::string name;  // its own spelling, "/" between directories
    std::shared_ptr<File> file;
    std::uint64_t directoryNumber = 0;  // a directory's identity
  };
  struct Handle {
    std::shared_ptr<File> file;  // kept when the name is removed, as an open file is
    std::string name;
    std::uint64_t position = 0;
    bool writes = false;
    bool appends = false;
    bool readFrom = false;
  };
  // The upper-case key of a name: its parts joined by "\".
  static std::string keyOf(const std::string& name);
  static std::string parentKey(const std::string& key);
  const Entry* find(const std::string& key) const;
  // The spelling a name has or would get: the existing parts' own, the last one upper-cased.
  std::string spellingOf(const std::string& key) const;
  // Throws 76 when the directory that would hold `key` is missing.
  void needParent(const std::string& key, const std::string& place) const;
  std::string spellingIn(const std::string& parentKey, const std::string& part) const;
  static std::vector<std::string> partsOf(const std::string& name);
  Entry& addFile(const std::string& key, const std::string& spelling);
  // The directories of `name` that are missing, by the name's own spelling.
  void addDirectories(const std::string& name);
  Handle& handleOf(host::FileHandle file);
  std::size_t copyOut(Handle& handle, std::uint64_t offset, char* buffer, std::size_t size);

  mutable std::mutex mutex_;  // readAt and write come from the scan's threads too
  std::map<std::string, Entry> entries_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  std::uint64_t nextFile_ = 1;
  std::vector<std::string> created_;
  std::vector<std::string> read_;
  std::vector<std::string> removed_;
};

}  // namespace vestra::testkit
