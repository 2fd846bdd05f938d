#include "errors/door_error.h"

#include <algorithm>
#include <array>
#include <utility>

namespace novra {

namespace {

constexpr std::array kErrorTexts = std::to_array<std::pair<ErrorCode, std::string_view>>({
    {ErrorCode::IllegalFunctionCall, "Illegal function call"},
    {ErrorCode::Overflow, "Overflow"},
    {ErrorCode::OutOfMemory, "Out of memory"},
    {ErrorCode::OutOfStringSpace, "Out of string space"},
    {ErrorCode::BadFileNameOrNumber, "Bad file name or number"},
    {ErrorCode::FileNotFound, "File not found"},
    {ErrorCode::BadFileMode, "Bad file mode"},
    {ErrorCode::FileAlreadyOpen, "File already open"},
    {ErrorCode::DeviceIoError, "Device I/O error"},
    {ErrorCode::DeviceUnavailable, "Device unavailable"},
    {ErrorCode::DiskFull, "Disk full"},
    {ErrorCode::InputPastEndOfFile, "Input past end of file"},
    {ErrorCode::BadFileName, "Bad file name"},
    {ErrorCode::TooManyFiles, "Too many files"},
    {ErrorCode::PermissionDenied, "Permission denied"},
    {ErrorCode::DiskNotReady, "Disk not ready"},
    {ErrorCode::DiskMediaError, "Disk-media error"},
    {ErrorCode::PathFileAccessError, "Path/File access error"},
    {ErrorCode::PathNotFound, "Path not found"},
});

}  // namespace

std::string_view ErrorCodeText(std::int16_t code) {
  const auto* found =
      std::find_if(kErrorTexts.begin(), kErrorTexts.end(),
                   [code](const auto& entry) { return ErrorNumber(entry.first) == code; });
  return found == kErrorTexts.end() ? std::string_view("Unprintable error") : found->second;
}

}  // namespace novra
