// The command line as a host may pass it: the input is the arguments, each
// ended by a NUL. Whatever they are, the door reads them into a line, a
// handshake and an interrupt it accepts, or ends with its complaint.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "errors/door_error.h"
#include "fuzz_platform.h"
#include "fuzz_support.h"
#include "platform/dos_services.h"
#include "startup/startup.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string argument;
  for (const char c : novra::fuzz::Bytes(data, size)) {
    if (c == '\0') {
      arguments.push_back(std::move(argument));
      argument.clear();
    } else {
      argument.push_back(c);
    }
  }
  if (!argument.empty()) arguments.push_back(std::move(argument));

  (void)novra::ProgramInformation(arguments);

  novra::fuzz::FuzzPlatform platform;
  const std::string tail = novra::CommandTailFromArguments(
      platform.fake.platform.files, platform.dir.Path(), arguments);
  const std::string text = novra::CommandTextFromTail(tail);
  for (const char c : text) Require(c < 'a' || c > 'z', "the command text is upper case");

  const auto state = platform.FreshDoorState();
  try {
    novra::ParseCommandLine(*state, text);
  } catch (const novra::EndProgram&) {
    return 0;
  }
  Require(state->CommSelect == 0 || state->CommSelect == 1, "the line is inherited or the device");
  Require(state->Handshake >= 0 && state->Handshake <= 3, "the handshake is one of four");
  Require(state->Irq >= 0 && state->Irq <= 15, "the interrupt is 0 to 15");
  return 0;
}
