// A drop file of any bytes: the door reads its lines and builds its state
// from them (the graphics mode, the minutes, the caller's name), or ends
// with its complaint or a door error, never anything worse.

#include <cstddef>
#include <cstdint>

#include "errors/door_error.h"
#include "fuzz_platform.h"
#include "fuzz_support.h"
#include "startup/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  novra::fuzz::FuzzPlatform platform;
  platform.dir.Write("DORINFO1.DEF", novra::fuzz::Bytes(data, size));
  const auto state = platform.FreshDoorState();
  state->DropFilePath = "DORINFO1.DEF";
  try {
    novra::ReadDropFile(*state);
    novra::BuildDoorState(*state);
  } catch (const novra::EndProgram&) {
  } catch (const novra::DoorError&) {
  }
  return 0;
}
