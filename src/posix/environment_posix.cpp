#include "posix/environment_posix.h"

#include <cstdlib>

namespace novra {

std::optional<std::string> PosixEnvironment::Get(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace novra
