#include "posix/system_error.h"

#include <cerrno>
#include <cstring>

namespace novra {

ErrorCode ErrorCodeFromErrno(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return ErrorCode::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::PermissionDenied;
    case ENOSPC:
      return ErrorCode::DiskFull;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyFiles;
    case EIO:
      return ErrorCode::DeviceIoError;
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    case ENAMETOOLONG:
      return ErrorCode::BadFileName;
    case ENOMEM:
      return ErrorCode::OutOfMemory;
    default:
      return ErrorCode::PathFileAccessError;
  }
}

void ThrowErrno(const std::string& what) {
  const int saved = errno;
  throw DoorError(ErrorCodeFromErrno(saved), what + ": " + std::strerror(saved));
}

}  // namespace novra
