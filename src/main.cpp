#include <string>
#include <vector>

#include "posix/platform.h"
#include "startup/program_flow.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  novra::PosixPlatform platform;
  return novra::RunProgram(arguments, platform.Get());
}
