#pragma once

namespace novra {

// ESC: the byte that begins every ANSI sequence and the Escape key.
inline constexpr char kEscape = '\x1b';

}  // namespace novra
