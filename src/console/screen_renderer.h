#pragma once

#include <array>
#include <string>

#include "console/screen.h"

namespace novra {

// The size of the sysop's terminal in character cells.
struct TerminalSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const TerminalSize&) const = default;
};

// What the sysop's terminal shows, as far as the display knows.
struct ShownScreen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  bool valid = false;  // false: the next render clears and draws everything
  TerminalSize size;
  int cursorRow = 0;  // the terminal's cursor; 0 when not known
  int cursorColumn = 0;
};

// Appends the bytes that bring a terminal of the given size from what shown
// holds to the screen: cursor moves, SGR colours and UTF-8 glyphs only. Only
// cells that changed are drawn (all of them when shown is not valid or the
// size changed); a terminal smaller than 80 x 25 gets the top-left part.
// The colours are reset at the end and the cursor left where the screen's
// cursor is. Afterwards shown holds the screen.
void RenderScreenChanges(ShownScreen& shown, const Screen& screen, TerminalSize size,
                         bool monochrome, std::string& out);

}  // namespace novra
