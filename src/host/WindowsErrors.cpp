#include "host/WindowsErrors.h"

#include <windows.h>

#include "host/RunError.h"

namespace vestra::host {

int errorNumberForWindowsError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
      return error::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a directory of the path should be
      return error::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return error::kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION:  // the board software holds the file open
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:  // a rename onto an existing name
      return error::kAccess;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return error::kOutOfMemory;
    case ERROR_NOT_SAME_DEVICE:
      return error::kCrossDevice;
    case ERROR_WRITE_PROTECT:
      return error::kPermissionDenied;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return error::kNotReady;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_NOT_DOS_DISK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_IO_DEVICE:
    case ERROR_UNRECOGNIZED_MEDIA:
      return error::kMediaFault;
    case ERROR_BAD_UNIT:
    case ERROR_GEN_FAILURE:
      return error::kDeviceIo;
    case ERROR_OUT_OF_PAPER:
      return error::kOutOfPaper;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return error::kDiskFull;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return error::kBadFileName;
    case ERROR_INVALID_PARAMETER:
      return error::kIllegalCall;
    default:
      return error::kInternal;
  }
}

}  // namespace vestra::host
