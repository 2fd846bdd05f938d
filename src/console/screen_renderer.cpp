#include "console/screen_renderer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "console/attribute.h"
#include "console/cp437.h"

namespace novra {

namespace {

void AppendNumber(std::string& out, int n) {
  std::array<char, 12> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  out.append(digits.data(), end);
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
                         bool monochrome, std::string& out, std::string_view notice) {
  const bool full = !shown.valid || shown.size != size;
  const int rows = std::min(kScreenRows, size.rows);
  const int columns = std::min(kScreenColumns, size.columns);
  // The screen row on the terminal's top row: the bottom rows are kept.
  const int firstRow = kScreenRows - rows + 1;
  int pen = -1;  // the terminal's attribute, -1 when it is its default
  if (full) {
    out.append("\x1b[0m\x1b[H\x1b[2J");
    shown.cursorRow = 1;
    shown.cursorColumn = 1;
    shown.notice.clear();
  }
  // A notice taken away leaves its row to be drawn again in full.
  const bool noticeGone = notice.empty() && !shown.notice.empty();
  for (int terminalRow = 1; terminalRow <= rows; ++terminalRow) {
    if (terminalRow == 1 && !notice.empty()) continue;  // under the notice
    const bool redraw = full || (terminalRow == 1 && noticeGone);
    const int row = firstRow + terminalRow - 1;
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.At(row, column);
      Cell& was = shown.cells[(row - 1) * kScreenColumns + (column - 1)];
      if (!redraw && cell == was) continue;
      if (shown.cursorRow != terminalRow || shown.cursorColumn != column) {
        AppendCursorMove(out, terminalRow, column);
      }
      if (pen != cell.attribute) {
        AppendPen(out, cell.attribute, monochrome);
        pen = cell.attribute;
      }
      out.append(Invisible(cell.attribute, monochrome) ? std::string_view(" ")
                                                       : Cp437Glyph(cell.character));
      was = cell;
      shown.cursorRow = terminalRow;
      // After the last column the terminal's cursor waits to wrap: unknown.
      shown.cursorColumn = column < size.columns ? column + 1 : 0;
    }
  }
  if (!notice.empty() && notice != shown.notice) {
    if (shown.cursorRow != 1 || shown.cursorColumn != 1) AppendCursorMove(out, 1, 1);
    constexpr std::uint8_t kReverse = 0x70;
    AppendPen(out, kReverse, monochrome);
    pen = kReverse;
    std::string line(notice.substr(0, static_cast<std::size_t>(columns)));
    line.resize(static_cast<std::size_t>(columns), ' ');
    for (char c : line) out.append(Cp437Glyph(static_cast<std::uint8_t>(c)));
    shown.cursorRow = 1;
    shown.cursorColumn = columns < size.columns ? columns + 1 : 0;
  }
  shown.notice = std::string(notice);
  if (full) {
    // Cells off the terminal count as drawn; they are redrawn when it grows.
    shown.cells = screen.cells;
  }
  if (pen != -1) out.append("\x1b[0m");
  const int cursorRow = std::clamp(screen.cursorRow - firstRow + 1, 1, rows);
  const int cursorColumn = std::clamp(screen.cursorColumn, 1, columns);
  if (shown.cursorRow != cursorRow || shown.cursorColumn != cursorColumn) {
    AppendCursorMove(out, cursorRow, cursorColumn);
    shown.cursorRow = cursorRow;
    shown.cursorColumn = cursorColumn;
  }
  shown.size = size;
  shown.valid = true;
}

std::string SmallTerminalNotice(TerminalSize size) {
  const int hiddenRows = kScreenRows - std::clamp(size.rows, 0, kScreenRows);
  const bool narrow = size.columns < kScreenColumns;
  if (hiddenRows == 0 && !narrow) return {};
  std::string hidden;
  if (hiddenRows == 1) hidden = "top row";
  if (hiddenRows > 1) hidden = "top " + std::to_string(hiddenRows) + " rows";
  if (hiddenRows > 0 && narrow) hidden += ", ";
  if (size.columns == kScreenColumns - 1) hidden += "column 80";
  if (size.columns < kScreenColumns - 1) {
    hidden += "columns " + std::to_string(std::max(size.columns, 0) + 1) + "-80";
  }
  return " Screen needs 80 x 25: " + hidden + " not shown ";
}

}  // namespace novra
