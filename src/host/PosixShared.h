// What the files of the POSIX host share (PosixHost.h says which job each file holds);
// only they include it.
#pragma once

#include <cerrno>
#include <string>

#include "host/Host.h"

namespace vestra::host::posix {

PathKind kindOf(const std::string& path);
std::string joinPath(const std::string& directory, const std::string& entry);
std::string parentOf(const std::string& path);

// A DOS name for the operator, its last part as the entry that holds it is spelled, where
// one does: a message about "vestra.upl" names that entry, not the name it was asked for.
std::string storedSpelling(const std::string& name, const std::string& path, bool exists);

std::string withoutTrailingSlashes(std::string path);
std::string currentDirectory();

// A path for messages: one that holds wherever the operator reads them ("." would not).
std::string absolutePath(const std::string& path);

// Makes a system call again for as long as a signal (the keyboard break) interrupts it.
template <typename Call>
auto uninterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

int openRetrying(const char* path, int flags);

}  // namespace vestra::host::posix
