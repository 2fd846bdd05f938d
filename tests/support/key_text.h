#pragma once

#include <optional>
#include <string>

#include "console/key.h"

namespace novra::testing {

// A key as the door's input texts carry it; "" for no key.
inline std::string TextOf(const std::optional<Key>& key) {
  return key ? KeyText(*key) : std::string();
}

}  // namespace novra::testing
