// Fixtures around the POSIX file system a test runs on: a directory on another file system,
// and a PATH of the test's choosing.
#pragma once

#include <optional>
#include <string>

namespace vestra::testkit {

// A fresh directory under /dev/shm, removed at the end.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir();
  ~OtherFileSystemDir();
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

  // Empty when there is no /dev/shm or it is the file system of `beside`; callers skip then.
  std::string pathBeside(const std::string& beside) const;

 private:
  std::string path_;
};

// Sets PATH for the life of the object (programs started by this process search it).
class PathOverride {
 public:
  explicit PathOverride(const std::string& path);
  ~PathOverride();
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace vestra::testkit
