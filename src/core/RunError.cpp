/*
 * Turns an error number into fixed words for the diagnostics; the texts are literals, so the
 * pointer stays valid for the whole run.
 */
#include "core/RunError.h"

namespace vestra::core {

const char* errorMeaning(int number) {
  switch (number) {
    case error::kIllegalCall:
      return "illegal function call";
    case error::kOverflow:
      return "overflow";
    case error::kOutOfMemory:
      return "out of memory";
    case error::kDivisionByZero:
      return "division by zero";
    case error::kOutOfPaper:
      return "out of paper";
    case error::kInternal:
      return "internal error";
    case error::kFileNotFound:
      return "file not found";
    case error::kDeviceIo:
      return "device I/O error";
    case error::kDiskFull:
      return "disk full";
    case error::kInputPastEnd:
      return "input past end of file";
    case error::kBadFileName:
      return "bad file name";
    case error::kTooManyFiles:
      return "too many files";
    // Worded as a write-protected disk; a refused path or file has its own wording under kAccess.
    case error::kPermissionDenied:
      return "disk write-protected";
    case error::kNotReady:
      return "disk not ready";
    case error::kMediaFault:
      return "disk-media error";
    case error::kCrossDevice:
      return "rename across disks";
    case error::kAccess:
      return "path/file access error";
    case error::kPathNotFound:
      return "path not found";
    // A number without a case of its own still gets a word, so the result is never null.
    default:
      return "error";
  }
}

}  // namespace vestra::core
