// The single translation of host failure codes into the program's error numbers.
#pragma once

namespace vestra::host {

// Maps a POSIX errno value. ENOENT means "file not found" (53) when the directory that should
// hold the entry exists and "path not found" (76) when it does not.
int errorNumberForErrno(int errnoValue, bool directoryExists);

}  // namespace vestra::host
