#pragma once

#include <array>
#include <cstdint>

#include "console/attribute.h"

namespace novra {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = attribute::kPlain;
  bool operator==(const Cell&) const = default;
};

// The local text screen as plain values: 25 x 80 cells and the hardware
// cursor (1-based), which is where the sysop's terminal shows its cursor.
struct Screen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;

  Cell& At(int row, int column) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& At(int row, int column) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }
};

}  // namespace novra
