/*
 * Pins the translation of Windows error codes into the DOS-style numbers that the program reports.
 * A single table pairs codes with numbers, and a loop passes each code to
 * errorNumberForWindowsError, with no file or device involved.
 */
#include "host/WindowsErrors.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace vestra::host {
namespace {

TEST(ErrorNumberForWindowsError, TheDosTableFromWindowsCodes) {
  struct Case {
    DWORD code;
    int number;
  };
  // Several codes may share a number: a sharing violation, a lock violation and an existing file
  // all give 75, just like access denied. A caller that sees 75 therefore cannot tell which of
  // them happened. Codes without a row of their own fall to 51, even ERROR_SUCCESS.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 53},
      {ERROR_INVALID_DRIVE, 53},
      {ERROR_NO_MORE_FILES, 53},
      {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_DIRECTORY, 76},
      {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_ACCESS_DENIED, 75},
      {ERROR_CURRENT_DIRECTORY, 75},
      {ERROR_SHARING_VIOLATION, 75},
      {ERROR_LOCK_VIOLATION, 75},
      {ERROR_FILE_EXISTS, 75},
      {ERROR_ALREADY_EXISTS, 75},
      {ERROR_NOT_ENOUGH_MEMORY, 7},
      {ERROR_OUTOFMEMORY, 7},
      {ERROR_NOT_SAME_DEVICE, 74},
      {ERROR_WRITE_PROTECT, 70},
      {ERROR_NOT_READY, 71},
      {ERROR_DEV_NOT_EXIST, 71},
      {ERROR_NO_MEDIA_IN_DRIVE, 71},
      {ERROR_CRC, 72},
      {ERROR_SEEK, 72},
      {ERROR_NOT_DOS_DISK, 72},
      {ERROR_SECTOR_NOT_FOUND, 72},
      {ERROR_WRITE_FAULT, 72},
      {ERROR_READ_FAULT, 72},
      {ERROR_IO_DEVICE, 72},
      {ERROR_UNRECOGNIZED_MEDIA, 72},
      {ERROR_BAD_UNIT, 57},
      {ERROR_GEN_FAILURE, 57},
      {ERROR_OUT_OF_PAPER, 27},
      {ERROR_DISK_FULL, 61},
      {ERROR_HANDLE_DISK_FULL, 61},
      {ERROR_FILE_TOO_LARGE, 61},
      {ERROR_FILENAME_EXCED_RANGE, 64},
      {ERROR_INVALID_NAME, 64},
      {ERROR_INVALID_PARAMETER, 5},
      // device failures the table gives no row of their own, and codes it does not know
      {ERROR_BAD_COMMAND, 51},
      {ERROR_BAD_LENGTH, 51},
      {ERROR_INVALID_HANDLE, 51},
      {ERROR_SUCCESS, 51},
      {0xFFFFu, 51},
  };
  // A mismatch does not stop the loop, so one run shows all wrong rows, each with its Windows
  // code.
  for (const Case& c : cases) {
    EXPECT_EQ(errorNumberForWindowsError(c.code), c.number) << "Windows error " << c.code;
  }
}

}  // namespace
}  // namespace vestra::host
