#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace novra {

// The process's environment variables, as the sysop or the host set them.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of a variable; nothing when it is not set or set to the empty
  // text, which a host's door entry often writes for "not given".
  virtual std::optional<std::string> Get(std::string_view name) = 0;
};

}  // namespace novra
