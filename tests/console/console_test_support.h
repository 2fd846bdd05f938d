#pragma once

// A local console set up as the door uses it (window 1, 1, 80, 23, status
// rows outside it) and ways to read its screen back.
#include <string>
#include <string_view>

#include "console/local_console.h"

namespace novra::testing {

inline void PrepareDoorConsole(LocalConsole& console) {
  ConsoleClearScreen(console);
  ConsoleResetInterpreter(console);
  ConsoleSetWindow(console, 1, 1, 80, 23);
}

// One row's characters without the trailing blanks.
inline std::string TrimmedRow(const LocalConsole& console, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(console.screen.At(row, column).character));
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Everything a reader of the console can see (cells, both cursors, the
// attribute and the interpreter's modes) and all the interpreter keeps
// between two bytes, so that the next bytes also render alike.
inline bool SameConsole(const LocalConsole& a, const LocalConsole& b) {
  return a.screen.cells == b.screen.cells && a.screen.cursorRow == b.screen.cursorRow &&
         a.screen.cursorColumn == b.screen.cursorColumn && a.row == b.row && a.column == b.column &&
         a.attribute == b.attribute && a.insertMode == b.insertMode && a.state == b.state &&
         a.window == b.window && a.savedRow == b.savedRow && a.savedColumn == b.savedColumn &&
         a.ansi == b.ansi && a.avatar == b.avatar && a.repeatCharacter == b.repeatCharacter &&
         a.repeatDepth == b.repeatDepth && a.repeatUnits == b.repeatUnits;
}

}  // namespace novra::testing
