#include "platform/dos_services.h"

namespace novra {

std::string CommandTailFromArguments(std::span<const std::string> arguments) {
  std::string tail;
  for (const auto& argument : arguments) {
    if (!tail.empty()) tail += ' ';
    tail += argument;
  }
  return tail;
}

}  // namespace novra
