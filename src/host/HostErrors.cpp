/*
 * Sorts errno values into the program's fewer error numbers, several causes sharing one. Only
 * ENOENT looks at directoryExists, and a value without a case becomes kInternal.
 */
#include "host/HostErrors.h"

#include <cerrno>

#include "core/RunError.h"

namespace vestra::host {

int errorNumberForErrno(int errnoValue, bool directoryExists) {
  switch (errnoValue) {
    case ENOENT:
      return directoryExists ? core::error::kFileNotFound : core::error::kPathNotFound;
    case ENOTDIR:
      return core::error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return core::error::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    // A name that is already taken is reported like a refused access.
    case EEXIST:
    case EBUSY:
    case ELOOP:  // a symbolic link where a file that the run writes should be
#ifdef ETXTBSY
    // Not every platform defines this name, hence the guard.
    case ETXTBSY:
#endif
      return core::error::kAccess;
    case ENOMEM:
      return core::error::kOutOfMemory;
    case EXDEV:
      return core::error::kCrossDevice;
    case ENAMETOOLONG:
      return core::error::kBadFileName;
    case EROFS:
      return core::error::kPermissionDenied;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return core::error::kNotReady;
    case EIO:
      return core::error::kMediaFault;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    // A file grown past its size limit counts as a full disk, as a used-up quota does.
    case EFBIG:
      return core::error::kDiskFull;
    case EINVAL:
      return core::error::kIllegalCall;
    default:
      return core::error::kInternal;
  }
}

}  // namespace vestra::host
