#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/door_error.h"
#include "support/fake_platform.h"

namespace novra::testing {

// A fresh temporary directory, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  // Writes a file (binary, exactly these bytes) below the directory.
  std::filesystem::path Write(const std::string& relative, std::string_view bytes) const;
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The twelve lines of a DORINFO1.DEF, CR LF ended.
std::string DropFileText(const std::vector<std::string>& lines);

// The door's error code of the failure the action throws; 0 when it throws
// none.
inline std::int16_t DoorErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const DoorError& failure) {
    return failure.Code();
  }
  return 0;
}
// A typical drop file: COM1, an ANSI caller with 45 minutes.
std::vector<std::string> SampleDropFileLines();

// One whole run of the program in-process, on the fakes, in a temporary
// working directory.
struct DoorRun {
  TempDir dir;
  FakePlatform fake{dir.Path()};
  int exitCode = -1;

  int Run(const std::vector<std::string>& arguments);
  const std::string& CallerReceived() const { return fake.lines.caller->fromDoor; }
  const Screen& LocalScreen() const { return fake.display.last; }
  std::string LocalRow(int row) const { return ScreenRow(fake.display.last, row); }
};

}  // namespace novra::testing
