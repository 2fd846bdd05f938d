#include "console/screen_renderer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/attribute.h"
#include "console/cp437.h"

namespace novra {

namespace {

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out.push_back(digits[--length]);
}

void AppendCursorMove(std::string& out, int row, int column) {
  out.append("\x1b[");
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, column);
  out.push_back('H');
}

void AppendPen(std::string& out, std::uint8_t pen, bool monochrome) {
  const int foreground = pen & attribute::kColourBits;
  const int background = (pen & attribute::kBackgroundBits) >> attribute::kBackgroundShift;
  const bool bright = (pen & attribute::kBright) != 0;
  const bool blink = (pen & attribute::kBlink) != 0;
  out.append("\x1b[0");
  if (monochrome) {
    // What a monochrome adapter makes of the attribute: reverse video for
    // black on grey, underline for blue, bold for bright.
    if (bright) out.append(";1");
    if (foreground == 1 && background == 0) out.append(";4");
    if (blink) out.append(";5");
    if (foreground == 0 && background == 7) out.append(";7");
  } else {
    out.push_back(';');
    AppendNumber(out, (bright ? 90 : 30) + AnsiColourOfPc(foreground));
    out.push_back(';');
    AppendNumber(out, 40 + AnsiColourOfPc(background));
    if (blink) out.append(";5");
  }
  out.push_back('m');
}

bool Invisible(std::uint8_t pen, bool monochrome) {
  // Monochrome: black on black shows nothing, whatever the character.
  return monochrome && (pen & (attribute::kColourBits | attribute::kBackgroundBits)) == 0;
}

}  // namespace

void RenderScreenChanges(ShownScreen& shown, const Screen& screen, TerminalSize size,
                         bool monochrome, std::string& out) {
  const bool full = !shown.valid || shown.size != size;
  const int rows = std::min(kScreenRows, size.rows);
  const int columns = std::min(kScreenColumns, size.columns);
  int pen = -1;  // the terminal's attribute, -1 when it is its default
  if (full) {
    out.append("\x1b[0m\x1b[H\x1b[2J");
    shown.cursorRow = 1;
    shown.cursorColumn = 1;
  }
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.At(row, column);
      Cell& was = shown.cells[(row - 1) * kScreenColumns + (column - 1)];
      if (!full && cell == was) continue;
      if (shown.cursorRow != row || shown.cursorColumn != column) {
        AppendCursorMove(out, row, column);
      }
      if (pen != cell.attribute) {
        AppendPen(out, cell.attribute, monochrome);
        pen = cell.attribute;
      }
      out.append(Invisible(cell.attribute, monochrome) ? std::string_view(" ")
                                                       : Cp437Glyph(cell.character));
      was = cell;
      shown.cursorRow = row;
      // After the last column the terminal's cursor waits to wrap: unknown.
      shown.cursorColumn = column < size.columns ? column + 1 : 0;
    }
  }
  if (full) {
    // Cells off the terminal count as drawn; they are redrawn when it grows.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        shown.cells[(row - 1) * kScreenColumns + (column - 1)] = screen.At(row, column);
      }
    }
  }
  if (pen != -1) out.append("\x1b[0m");
  const int cursorRow = std::clamp(screen.cursorRow, 1, rows);
  const int cursorColumn = std::clamp(screen.cursorColumn, 1, columns);
  if (shown.cursorRow != cursorRow || shown.cursorColumn != cursorColumn) {
    AppendCursorMove(out, cursorRow, cursorColumn);
    shown.cursorRow = cursorRow;
    shown.cursorColumn = cursorColumn;
  }
  shown.size = size;
  shown.valid = true;
}

}  // namespace novra
