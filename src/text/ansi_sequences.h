#pragma once

#include <string_view>

namespace novra {

// SGR 0: the caller's terminal back to its own colours, sent by the output
// and again when the door closes.
inline constexpr std::string_view kAnsiReset = "\x1b[0m";

}  // namespace novra
