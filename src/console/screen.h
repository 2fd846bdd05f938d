#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Where a cell is two bytes, character first, on a little-endian machine,
// four cells are one 64-bit word of 16-bit lanes, so that rows can be
// filled, written and compared a word at a time.
inline constexpr bool kCellsAreLanes = std::endian::native == std::endian::little &&
                                       sizeof(Cell) == 2 && offsetof(Cell, character) == 0 &&
                                       offsetof(Cell, attribute) == 1;
inline constexpr std::uint64_t kEveryLane = 0x0001000100010001;

// Four characters as four cells' lanes, with attribute 0.
constexpr std::uint64_t SpreadToLanes(std::uint32_t four) {
  std::uint64_t lanes = four;
  lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFF;
  return (lanes | (lanes << 8)) & 0x00FF00FF00FF00FF;
}

// Whether the cells from (row, column) on hold the text in the attribute.
// The text must fit in the row.
inline bool ScreenShows(const Screen& screen, std::string_view text, int row, int column,
                        std::uint8_t attribute) {
  const Cell* cell = &screen.At(row, column);
  std::size_t k = 0;
  if constexpr (kCellsAreLanes) {
    const std::uint64_t attributeLanes = kEveryLane * attribute << 8;
    for (; k + 4 <= text.size(); k += 4, cell += 4) {
      std::uint32_t four = 0;
      std::memcpy(&four, text.data() + k, sizeof four);
      std::uint64_t shown = 0;
      std::memcpy(&shown, static_cast<const void*>(cell), sizeof shown);
      if (shown != (SpreadToLanes(four) | attributeLanes)) return false;
    }
  }
  for (; k < text.size(); ++k, ++cell) {
    if (*cell != Cell{static_cast<std::uint8_t>(text[k]), attribute}) return false;
  }
  return true;
}

}  // namespace novra
