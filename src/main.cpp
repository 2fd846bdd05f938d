#include <iostream>
#include <string>
#include <vector>

#include "posix/platform.h"
#include "startup/program_flow.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Answered before the platform exists: no terminal is taken, no line opened.
  if (const auto information = novra::ProgramInformation(arguments)) {
    std::cout << *information << std::flush;
    return std::cout ? 0 : 1;
  }
  novra::PosixPlatform platform;
  return novra::RunProgram(arguments, platform.Get());
}
