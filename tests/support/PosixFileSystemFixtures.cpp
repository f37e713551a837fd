/*
 * Makes and removes a scratch directory in shared memory, and swaps PATH while an object lives.
 */
#include "support/PosixFileSystemFixtures.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/BoardDir.h"

namespace vestra::testkit {

namespace fs = std::filesystem;

OtherFileSystemDir::OtherFileSystemDir() {
  std::string pattern = "/dev/shm/vestra-XXXXXX";
  // mkdtemp fills in the pattern itself; on failure the path stays empty, which the other methods
  // test.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

OtherFileSystemDir::~OtherFileSystemDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string OtherFileSystemDir::pathBeside(const std::string& beside) const {
  struct stat a;
  struct stat b;
  if (path_.empty() || ::stat(path_.c_str(), &a) != 0 || ::stat(beside.c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    return "";
  }
  return path_;
}

PathOverride::PathOverride(const std::string& path) {
  // Copied, because setenv may invalidate the pointer. An unset PATH stays nothing and is unset
  // again at the end.
  if (const char* old = std::getenv("PATH")) old_ = old;
  ::setenv("PATH", path.c_str(), 1);
}

PathOverride::~PathOverride() {
  if (old_) {
    ::setenv("PATH", old_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

}  // namespace vestra::testkit
