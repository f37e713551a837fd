#include "host/HostErrors.h"

#include <cerrno>

#include "host/RunError.h"

namespace vestra::host {

int errorNumberForErrno(int errnoValue, bool directoryExists) {
  switch (errnoValue) {
    case ENOENT:
      return directoryExists ? error::kFileNotFound : error::kPathNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ELOOP:  // a symbolic link where a file that the run writes should be
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return error::kAccess;
    case ENOMEM:
      return error::kOutOfMemory;
    case EXDEV:
      return error::kCrossDevice;
    case ENAMETOOLONG:
      return error::kBadFileName;
    case EROFS:
      return error::kPermissionDenied;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return error::kNotReady;
    case EIO:
      return error::kMediaFault;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return error::kDiskFull;
    case EINVAL:
      return error::kIllegalCall;
    default:
      return error::kInternal;
  }
}

}  // namespace vestra::host
