#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace novra {

struct TextWindow {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  bool operator==(const TextWindow&) const = default;
};

// Where the ANSI/AVATAR interpreter stands between two bytes.
enum class InterpreterState {
  Normal,
  AfterEscape,
  ControlSequence,
  MusicStart,        // after ESC [ M: the next byte must be "F"
  Music,             // swallowing until 14 or ESC
  AfterAvatar,       // after byte 22: the command byte follows
  AvatarParameters,  // a command's fixed parameter bytes
  PatternLength,     // 22, 25: the pattern's length follows
  PatternBytes,
  PatternCount,
  RepeatCharacter,  // byte 25: the character follows
  RepeatCount,      // byte 25: the count follows
};

inline constexpr int kMaxAnsiParameters = 10;

// Parameters of a control sequence. Only parameters that had a digit are
// stored, so "missing" (index >= stored) stays distinct from 0.
struct AnsiParameters {
  std::array<int, kMaxAnsiParameters> values{};
  int stored = 0;
  int current = 0;
  bool digitSeen = false;
  bool operator==(const AnsiParameters&) const = default;
};

struct AvatarCommand {
  std::uint8_t command = 0;
  int needed = 0;  // fixed parameter bytes of the command
  std::array<std::uint8_t, 8> parameters{};
  int received = 0;
  // 22, 25: length, pattern bytes, count.
  std::array<std::uint8_t, 256> pattern{};
  int patternLength = 0;
  int patternDepth = 0;  // how deep in pattern feeding the repeat began
  bool operator==(const AvatarCommand&) const = default;
};

// The interpreter's work is bounded whatever the stream: every byte written
// earns this many units, one unit is one byte fed by a 22, 25 pattern or one
// cell written by a 25 repeat, and no more than one screen's worth is kept.
// A repeat that runs out stops there (it cannot change more than the window
// anyway), so n bytes never cost more than about n times this plus a screen.
inline constexpr int kRepeatUnitsPerByte = 255;
inline constexpr int kRepeatUnitsKept = kScreenRows * kScreenColumns;

// The sysop's side of the door: the 80 x 25 screen with its interpreter,
// the keyboard and the clock. A plain record; the Console* functions work on it.
struct LocalConsole {
  Screen screen;  // cells and the hardware cursor
  TextWindow window;
  int row = 1;  // the interpreter's cursor, always inside the window
  int column = 1;
  int savedRow = 1;
  int savedColumn = 1;
  std::uint8_t attribute = attribute::kPlain;
  bool insertMode = false;
  bool monochrome = false;
  bool avatarEnabled = true;  // LocalAvatar: bytes 22 and 25 are obeyed
  std::uint16_t videoSegment = 0xB800;
  int displayClass = 0;  // 0 until ConsoleDetectDisplay has run

  InterpreterState state = InterpreterState::Normal;
  AnsiParameters ansi;
  AvatarCommand avatar;
  std::uint8_t repeatCharacter = 0;
  int repeatDepth = 0;                 // how many 22, 25 patterns are being fed right now
  int repeatUnits = kRepeatUnitsKept;  // what repeats may still do
  std::uint32_t flushedAtTick = 0;     // the tick of the latest flush
  Screen flushed;                      // what the latest flush showed
  bool waited = false;                 // a wait has ended, in waitEndedAtTick
  std::uint32_t waitEndedAtTick = 0;

  // Platform backends. Each may be null: a console of its own (the
  // interpreter's tests, a benchmark) mirrors nothing, has no keys and no
  // time. Only the Console* functions below read them, and they check.
  Display* display = nullptr;
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
};

// The display handed to another program and taken back: redrawn in full.
void ConsoleSuspendDisplay(LocalConsole& console);
void ConsoleResumeDisplay(LocalConsole& console);
// What a wait needs of the keyboard and the display: the keyboard's
// descriptor (-1 for none), and the shorter of their wait limits (-1: none).
int ConsoleWaitDescriptor(const LocalConsole& console);
int ConsoleWaitLimitMs(const LocalConsole& console);
// A wait on that descriptor ended, with input there or maybe none.
void ConsoleWaitEnded(LocalConsole& console, bool mayHaveInput);

// Screen and interpreter.
void ConsoleWrite(LocalConsole& console, std::string_view text);
void ConsolePutByte(LocalConsole& console, std::uint8_t byte);
void ConsoleSetWindow(LocalConsole& console, int left, int top, int right, int bottom);
void ConsoleClearWindow(LocalConsole& console);
void ConsoleClearScreen(LocalConsole& console);
void ConsoleWriteAt(LocalConsole& console, std::string_view text, int row, int column,
                    std::uint8_t attribute);
void ConsoleSetCursor(LocalConsole& console, int row, int column);
// How many parameter bytes follow the AVATAR command byte (after 22); 0 for
// a command without them or for a byte that is no command (22, 25 collects
// its pattern by its own rules).
int AvatarParameterCount(std::uint8_t command);
// Resets the interpreter: attribute 7, no sequence in progress, insert off.
void ConsoleResetInterpreter(LocalConsole& console);
// Shows the screen on the sysop's terminal now. Writes only change cells;
// the terminal is drawn here, before every wait, so that a whole screen
// reaches the sysop as one update.
void ConsoleFlush(LocalConsole& console);
// The same, once the tick has moved on since the latest flush: a door kept
// busy (a flood of input never lets it wait) still shows the screen every
// tick or so. In the tick a wait ended in it is left out when there is
// nothing to show (no change of the screen, nothing the display has due):
// the flush before the next wait comes soon, and sees a resize.
void ConsoleFlushWhenDue(LocalConsole& console);
// The flush before a wait: left out only when a flush of this very tick
// showed the screen as it is and the display has nothing due, so that one
// turn of the door's loop asks the terminal's size once.
void ConsoleFlushBeforeWait(LocalConsole& console);
// Straight to the local screen, never to the caller, as the start-up
// complaints and the error trap write: a cleared screen with the cursor at
// the top left, and a line that a headless run also echoes for a host's log.
void LocalClearScreen(LocalConsole& console);
void LocalWriteLine(LocalConsole& console, std::string_view text);
// The run is known not to serve a caller on standard input and output, so a
// terminal there may show the local screen (Display::TakeStandardStreams).
void LocalTakeStandardStreams(LocalConsole& console);

// Keyboard.
std::optional<Key> ConsolePollKey(LocalConsole& console);
bool ConsoleKeyWaiting(LocalConsole& console);
// True while the next key waiting is an Alt key.
bool ConsoleAltKeyNext(LocalConsole& console);

// Display.
int ConsoleDetectDisplay(LocalConsole& console);
void ConsoleSetVideoSegment(LocalConsole& console, std::uint16_t segment);

// Clock.
std::uint32_t TickCount(LocalConsole& console);
// As of a few milliseconds ago at most; cheaper (see Clock).
std::uint32_t RecentTickCount(LocalConsole& console);
// Shows the screen first (a wait).
void TickDelay(LocalConsole& console, int ticks);

}  // namespace novra
