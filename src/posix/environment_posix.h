#pragma once

#include "platform/environment.h"

namespace novra {

class PosixEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) override;
};

}  // namespace novra
