#include <algorithm>
#include <string>

#include "door/door_services.h"
#include "door_state.h"
#include "text/ansi_sequences.h"

namespace novra {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDestructiveBackspace = "\b \b";
constexpr std::string_view kBell = "\a";
constexpr std::string_view kFormFeed = "\f";
constexpr std::string_view kAnsiBold = "\x1b[1m";
// ANSI.SYS homes the cursor on ESC [2J, but VT-style terminals (every telnet
// client on a modern system) leave it where it was: the explicit home makes
// the next screen start at the top on both.
constexpr std::string_view kAnsiClear = "\x1b[0m\x1b[2J\x1b[H";
constexpr char kAvatarCommand = 22;
constexpr char kAvatarSetAttribute = 1;
constexpr char kAvatarGoto = 8;

// SGR 30-37 or 40-47 for a PC colour number (its bright or blink bit
// ignored).
std::string AnsiColour(int first, int pcColour) {
  return "\x1b[" + std::to_string(first + AnsiColourOfPc(pcColour)) + "m";
}

CallerGraphics ModeOf(const DoorState& state) {
  return CallerGraphicsOf(state.door.GraphicsMode);
}

char Byte(int value) {
  return static_cast<char>(value & 0xFF);
}

}  // namespace

void DoorPrint(DoorState& state, std::string_view text) {
  DoorPrintBare(state, text);
  DoorStatusUpdate(state, StatusUpdate::TimeOnly);
}

// One print: the line end follows the text on both screens, and the status
// is updated once.
void DoorPrintLine(DoorState& state, std::string_view text) {
  DoorPrintBare(state, text);
  DoorPrintBare(state, kLineEnd);
  DoorStatusUpdate(state, StatusUpdate::TimeOnly);
}

void DoorPrintBare(DoorState& state, std::string_view text) {
  CommSendText(state.comm, text);
  ConsoleWrite(state.console, text);
}

namespace {

// The same bytes as `count` prints of the piece, in one print.
void PrintRepeated(DoorState& state, std::string_view piece, int count) {
  if (count <= 0) return;
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) text += piece;
  DoorPrint(state, text);
}

}  // namespace

void DoorNewLines(DoorState& state, int count) {
  PrintRepeated(state, kLineEnd, count);
}

void DoorBackspace(DoorState& state, int count) {
  PrintRepeated(state, kDestructiveBackspace, count);
}

void DoorGotoXY(DoorState& state, int row, int column) {
  switch (ModeOf(state)) {
    case CallerGraphics::Avatar:
      DoorPrint(state, std::string{kAvatarCommand, kAvatarGoto, Byte(row), Byte(column)});
      return;
    case CallerGraphics::Ansi:
      DoorPrint(state, "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
      return;
    case CallerGraphics::Ascii: {
      // Only line ends and blanks are available: down and right only, and
      // one column further than the addressed forms land.
      DoorNewLines(state, row - state.console.row);
      const int count = column - state.console.column + 1;
      if (count > 0) DoorPrint(state, std::string(static_cast<std::size_t>(count), ' '));
      return;
    }
  }
}

std::string DoorCenter(DoorState& state, std::string_view text) {
  // Longer texts than a line have no centred place; they start at the left.
  const int n = std::max(0, (80 - static_cast<int>(text.size())) / 2);
  std::string result;
  switch (ModeOf(state)) {
    case CallerGraphics::Avatar:
      result = {kAvatarCommand, kAvatarGoto, Byte(state.console.row), Byte(n)};
      break;
    case CallerGraphics::Ansi:
      result = "\x1b[" + std::to_string(n - 1) + "C";
      break;
    case CallerGraphics::Ascii:
      result = "\r" + std::string(static_cast<std::size_t>(n), ' ');
      break;
  }
  result += text;
  return result;
}

void DoorColor(DoorState& state, int foreground, int background) {
  const int current = state.console.attribute;
  std::string sequence;
  switch (ModeOf(state)) {
    case CallerGraphics::Avatar: {
      const int wanted = AttributeOf(foreground, background);
      if (wanted != current) {
        sequence = {kAvatarCommand, kAvatarSetAttribute, Byte(wanted)};
      }
      break;
    }
    case CallerGraphics::Ansi: {
      const int currentForeground = ForegroundOf(current);
      const int currentBackground = BackgroundOf(current);
      if (foreground != currentForeground) {
        if (currentForeground <= 7 && foreground > 7) {
          sequence += kAnsiBold;
        } else if (currentForeground > 7 && foreground <= 7) {
          // The only way back from bright; it also resets the background.
          sequence += kAnsiReset;
        }
        sequence += AnsiColour(30, foreground);
      }
      if (background != currentBackground) {
        sequence += AnsiColour(40, background);
      }
      break;
    }
    case CallerGraphics::Ascii:
      break;
  }
  if (!sequence.empty()) DoorPrint(state, sequence);
}

void DoorClearScreen(DoorState& state) {
  DoorPrint(state, ModeOf(state) == CallerGraphics::Ansi ? kAnsiClear : kFormFeed);
  DoorStatusUpdate(state, StatusUpdate::TimeOnly);
  DoorStatusUpdate(state, StatusUpdate::AllRows);
}

void DoorBeep(DoorState& state) {
  CommSendText(state.comm, kBell);
}

void DoorFlushOutput(DoorState& state) {
  CommFlush(state.comm);
  ConsoleFlushBeforeWait(state.console);
}

}  // namespace novra
