#pragma once

#include <cstdint>
#include <string>

#include "door_state.h"
#include "text/number_text.h"
#include "text/text_value.h"

namespace novra {

// An ANSI or AVATAR caller: the numeric value of the graphics text is 1 or
// more. Frames, cursor moves and page breaks are only for such a caller.
inline bool GraphicsScreen(const DoorState& state) {
  return NumericValue(state.GraphicsText) >= 1;
}

// The name of month m, or nothing for a number outside 1 to 12.
inline std::string MonthName(const DoorState& state, std::int64_t m) {
  return m >= 1 && m <= 12 ? state.MonthNames[static_cast<std::size_t>(m)] : std::string();
}

}  // namespace novra
