#pragma once

#include <array>
#include <string>
#include <string_view>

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
  std::string notice;  // what stands over the terminal's top row, if anything
};

// Appends the bytes that bring a terminal of the given size from what shown
// holds to the screen: cursor moves, SGR colours and UTF-8 glyphs only. Only
// cells that changed are drawn (all of them when shown is not valid or the
// size changed). A terminal with fewer than 25 rows shows the bottom rows, so
// that the status rows are always there; one with fewer than 80 columns the
// left part; a larger one the screen at its top left. A notice, while given,
// stands in reverse video over the terminal's top row; the screen's cells
// come back there once it is no longer given. The colours are reset at the
// end and the cursor left where the screen's cursor is. Afterwards shown
// holds the screen.
void RenderScreenChanges(ShownScreen& shown, const Screen& screen, TerminalSize size,
                         bool monochrome, std::string& out, std::string_view notice = {});

// What a terminal smaller than 80 x 25 does not show, as a notice for the
// sysop; empty for a terminal that shows the whole screen.
std::string SmallTerminalNotice(TerminalSize size);

}  // namespace novra
