#include <string>
#include <vector>

#include "posix/bounded_write.h"
#include "posix/platform_posix.h"
#include "posix/signals.h"
#include "startup/bulletin_run.h"
#include "startup/program_flow.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  // First of all: a hang-up or a host's SIGTERM in the first moments must
  // end the door its orderly way, not by the signal's default.
  novra::InstallSignalHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Answered before the platform exists: no terminal is taken, no line opened.
  if (const auto information = novra::ProgramInformation(arguments)) {
    return novra::WriteStandardOutput(*information) ? 0 : 1;
  }
  if (novra::IsBulletinCommand(arguments)) {
    novra::PosixPlatform platform(novra::PlatformUse::Report);
    const novra::ProgramOutput output = novra::RunBulletin(arguments, platform.Get());
    novra::WriteStandardError(output.standardError);
    if (!novra::WriteStandardOutput(output.standardOutput)) return novra::kBulletinFailed;
    return output.exitCode;
  }
  novra::PosixPlatform platform;
  return novra::RunProgram(arguments, platform.Get());
}
