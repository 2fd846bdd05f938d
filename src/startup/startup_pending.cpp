// Placeholders until the start-up operations are built; this file goes away
// with them.
#include <stdexcept>

#include "startup/door_state.h"
#include "startup/startup.h"

namespace novra {

std::string CommandTextFromTail(std::string_view commandTail) { return std::string(commandTail); }
void ParseCommandLine(DoorState&, std::string_view) { throw std::logic_error("not built yet"); }
void ReadDropFile(DoorState&) { throw std::logic_error("not built yet"); }
void BuildDoorState(DoorState&) { throw std::logic_error("not built yet"); }

}  // namespace novra
