/*
 * Folds many Windows error codes into the program's smaller set with one switch. It keeps no state
 * and does not call GetLastError, so the caller must fetch the code before a cleanup such as
 * CloseHandle can change it. WindowsHost::read and readAt throw the result as the number of a
 * RunError.
 */
#include "host/WindowsErrors.h"

#include <windows.h>

#include "core/RunError.h"

namespace vestra::host {

int errorNumberForWindowsError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
      return core::error::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a directory of the path should be
      return core::error::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return core::error::kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION:  // the board software holds the file open
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:  // a rename onto an existing name
      return core::error::kAccess;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return core::error::kOutOfMemory;
    case ERROR_NOT_SAME_DEVICE:
      return core::error::kCrossDevice;
    // Kept apart from kAccess, so that read-only media can be told from a denied or locked file.
    case ERROR_WRITE_PROTECT:
      return core::error::kPermissionDenied;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return core::error::kNotReady;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_NOT_DOS_DISK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_IO_DEVICE:
    case ERROR_UNRECOGNIZED_MEDIA:
      return core::error::kMediaFault;
    case ERROR_BAD_UNIT:
    case ERROR_GEN_FAILURE:
      return core::error::kDeviceIo;
    case ERROR_OUT_OF_PAPER:
      return core::error::kOutOfPaper;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return core::error::kDiskFull;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return core::error::kBadFileName;
    case ERROR_INVALID_PARAMETER:
      return core::error::kIllegalCall;
    // ERROR_HANDLE_EOF and ERROR_BROKEN_PIPE would land here; read and readAt return 0 for them
    // before asking for a number.
    default:
      return core::error::kInternal;
  }
}

}  // namespace vestra::host
