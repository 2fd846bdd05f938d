#include "errors/door_error.h"

#include <cerrno>
#include <cstring>

namespace novra {

std::int16_t ErrorCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return 53;
    case EACCES:
    case EPERM:
    case EROFS:
      return 70;
    case ENOSPC:
      return 61;
    case EMFILE:
    case ENFILE:
      return 67;
    case EIO:
      return 57;
    case ENOTDIR:
      return 76;
    case ENAMETOOLONG:
      return 64;
    case ENOMEM:
      return 7;
    default:
      return 75;
  }
}

void ThrowErrno(const std::string& what) {
  const int saved = errno;
  throw DoorError(ErrorCodeFromErrno(saved), what + ": " + std::strerror(saved));
}

std::string ErrorCodeText(std::int16_t code) {
  switch (code) {
    case 5:
      return "Illegal function call";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 14:
      return "Out of string space";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 64:
      return "Bad file name";
    case 67:
      return "Too many files";
    case 70:
      return "Permission denied";
    case 71:
      return "Disk not ready";
    case 72:
      return "Disk-media error";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

}  // namespace novra
