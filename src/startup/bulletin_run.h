#pragma once

#include <span>
#include <string>

#include "platform/platform.h"

namespace novra {

// `novra --bulletin ...`: a command line whose first argument is
// `--bulletin`. Every other command line is the door's, read as before.
bool IsBulletinCommand(std::span<const std::string> arguments);

// What a run that is no call leaves for the process to write.
struct ProgramOutput {
  int exitCode = 0;
  std::string standardOutput;
  std::string standardError;
};

// Exit codes of a bulletin run.
inline constexpr int kBulletinWritten = 0;
inline constexpr int kBulletinFailed = 1;
inline constexpr int kBulletinUsageError = 2;

// Writes the logon bulletin from the user base the door would read: to the
// file of `-o` (whole, or not at all) or else to standard output. A base or
// a drop file that cannot be read, or an output that cannot be written,
// leaves any earlier bulletin as it was and says why on standard error.
ProgramOutput RunBulletin(std::span<const std::string> arguments, Platform& platform);

}  // namespace novra
