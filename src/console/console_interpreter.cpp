// The local screen's ANSI/AVATAR interpreter: a byte-at-a-time state machine
// that writes cells and moves the cursor. No I/O here; the display only
// mirrors the cells when a write ends.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "console/local_console.h"
#include "text/control_bytes.h"

namespace novra {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndOfMusic = 14;
constexpr std::uint8_t kAvatarCommand = 22;
constexpr std::uint8_t kAvatarRepeat = 25;

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kFormFeedAttribute = 3;  // cyan on black
using attribute::kBlink;
using attribute::kBright;

// A 22, 25 repeat expands when it ends in the stream itself, or when it
// lies within a pattern being fed from the stream (one level of nesting).
// Any other repeat is dropped: deeper nesting, or one pieced together from
// the output of a nested expansion, would multiply the work without bound.
constexpr int kMaxRepeatDepth = 2;

void FillCells(Cell* first, std::size_t count, Cell value) {
  if constexpr (kCellsAreLanes) {
    const std::uint64_t four = kEveryLane * (value.character | (value.attribute << 8U));
    for (; count >= 4; count -= 4, first += 4)
      std::memcpy(static_cast<void*>(first), &four, sizeof four);
  }
  std::fill_n(first, count, value);
}

struct Rectangle {
  int top;
  int left;
  int bottom;
  int right;
  bool Empty() const { return top > bottom || left > right; }
};

bool WindowFits(const TextWindow& w) {
  return w.left >= 1 && w.top >= 1 && w.right <= kScreenColumns && w.bottom <= kScreenRows &&
         w.left <= w.right && w.top <= w.bottom;
}

// The window becomes the whole screen if the record holds something that
// could reach outside the buffer. Checked once where the interpreter is
// entered, not for every byte.
void SettleWindow(LocalConsole& console) {
  if (!WindowFits(console.window)) console.window = TextWindow{};
}

const TextWindow& Window(const LocalConsole& console) {
  return console.window;
}

Rectangle ClampToWindow(const LocalConsole& console, Rectangle r) {
  const TextWindow w = Window(console);
  return Rectangle{std::max(r.top, w.top), std::max(r.left, w.left), std::min(r.bottom, w.bottom),
                   std::min(r.right, w.right)};
}

// The one place the cursor is brought back inside the window.
inline void ClampCursor(LocalConsole& console) {
  const TextWindow& w = Window(console);
  console.row = std::clamp(console.row, w.top, w.bottom);
  console.column = std::clamp(console.column, w.left, w.right);
}

bool InsideWindow(const LocalConsole& console, int row, int column) {
  const TextWindow w = Window(console);
  return row >= w.top && row <= w.bottom && column >= w.left && column <= w.right;
}

// The cursor fields are public; a caller may have set them between bytes.
bool CursorInside(const LocalConsole& console) {
  return InsideWindow(console, console.row, console.column);
}

void SetCell(LocalConsole& console, int row, int column, std::uint8_t character,
             std::uint8_t attribute) {
  if (InsideWindow(console, row, column))
    console.screen.At(row, column) = Cell{character, attribute};
}

void FillRectangle(LocalConsole& console, Rectangle r, std::uint8_t character,
                   std::uint8_t attribute) {
  r = ClampToWindow(console, r);
  if (r.Empty()) return;
  // One row is filled, the others are copies of it.
  const auto width = static_cast<std::size_t>(r.right - r.left + 1);
  Cell* first = &console.screen.At(r.top, r.left);
  FillCells(first, width, Cell{character, attribute});
  for (int row = r.top + 1; row <= r.bottom; ++row) {
    std::copy_n(first, width, &console.screen.At(row, r.left));
  }
}

void CopyRowPart(LocalConsole& console, int from, int to, int left, int right) {
  const Cell* source = &console.screen.At(from, left);
  std::copy(source, source + (right - left + 1), &console.screen.At(to, left));
}

enum class ScrollDirection { Up, Down };

// Lines 0, or as many as the rectangle is high, blank it all.
void Scroll(LocalConsole& console, Rectangle r, int lines, std::uint8_t attribute,
            ScrollDirection direction) {
  r = ClampToWindow(console, r);
  if (r.Empty()) return;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) {
    FillRectangle(console, r, kBlank, attribute);
    return;
  }
  if (direction == ScrollDirection::Up) {
    for (int row = r.top; row + lines <= r.bottom; ++row) {
      CopyRowPart(console, row + lines, row, r.left, r.right);
    }
    FillRectangle(console, {r.bottom - lines + 1, r.left, r.bottom, r.right}, kBlank, attribute);
  } else {
    for (int row = r.bottom; row - lines >= r.top; --row) {
      CopyRowPart(console, row - lines, row, r.left, r.right);
    }
    FillRectangle(console, {r.top, r.left, r.top + lines - 1, r.right}, kBlank, attribute);
  }
}

void LineFeed(LocalConsole& console) {
  const TextWindow w = Window(console);
  if (console.row < w.bottom) {
    ++console.row;
    return;
  }
  console.row = w.bottom;
  Scroll(console, {w.top, w.left, w.bottom, w.right}, 1, console.attribute, ScrollDirection::Up);
}

void Printable(LocalConsole& console, std::uint8_t byte, bool insert) {
  const TextWindow w = Window(console);
  if (insert && CursorInside(console) && console.column < w.right) {
    Cell* first = &console.screen.At(console.row, console.column);
    Cell* last = &console.screen.At(console.row, w.right);
    std::copy_backward(first, last, last + 1);
  }
  SetCell(console, console.row, console.column, byte, console.attribute);
  if (++console.column > w.right) {
    console.column = w.left;
    LineFeed(console);
  }
}

void BlankToRightMargin(LocalConsole& console, std::uint8_t attribute) {
  FillRectangle(console, {console.row, console.column, console.row, Window(console).right}, kBlank,
                attribute);
}

// From a cursor inside the window, every byte leaves it inside.
void NormalByte(LocalConsole& console, std::uint8_t byte) {
  const TextWindow w = Window(console);
  switch (byte) {
    case kBackspace:
      if (console.column > w.left) {
        --console.column;
        SetCell(console, console.row, console.column, kBlank, console.attribute);
      }
      break;
    case kTab:
      console.column = std::min((console.column / 8 + 1) * 8, w.right);
      break;
    case kLineFeed:
      LineFeed(console);
      break;
    case kFormFeed:
      console.attribute = kFormFeedAttribute;
      ConsoleClearWindow(console);
      break;
    case kCarriageReturn:
      console.column = w.left;
      break;
    case kAvatarCommand:
      if (console.avatarEnabled) console.state = InterpreterState::AfterAvatar;
      break;
    case kAvatarRepeat:
      if (console.avatarEnabled) console.state = InterpreterState::RepeatCharacter;
      break;
    case kEscape:
      console.state = InterpreterState::AfterEscape;
      break;
    default:
      Printable(console, byte, console.insertMode);
      break;
  }
}

// --- Control sequences -----------------------------------------------------

std::optional<int> Parameter(const AnsiParameters& p, int index) {
  if (index < p.stored) return p.values[index];
  return std::nullopt;
}

// Movement counts and coordinates: 0 or missing count as 1.
int CountParameter(const AnsiParameters& p, int index) {
  const int value = Parameter(p, index).value_or(1);
  return value == 0 ? 1 : value;
}

void StoreParameter(AnsiParameters& p) {
  if (p.digitSeen && p.stored < kMaxAnsiParameters) p.values[p.stored++] = p.current;
  p.digitSeen = false;
  p.current = 0;
}

void CursorUp(LocalConsole& c) {
  c.row -= CountParameter(c.ansi, 0);
}
void CursorDown(LocalConsole& c) {
  c.row += CountParameter(c.ansi, 0);
}
void CursorRight(LocalConsole& c) {
  c.column += CountParameter(c.ansi, 0);
}
void CursorLeft(LocalConsole& c) {
  c.column -= CountParameter(c.ansi, 0);
}

void CursorPosition(LocalConsole& c) {
  const TextWindow w = Window(c);
  c.row = w.top + CountParameter(c.ansi, 0) - 1;
  c.column = w.left + CountParameter(c.ansi, 1) - 1;
}

void EraseDisplay(LocalConsole& c) {
  ConsoleClearWindow(c);
}
void EraseLine(LocalConsole& c) {
  BlankToRightMargin(c, c.attribute);
}

void SelectGraphicRendition(LocalConsole& c, int value) {
  std::uint8_t& a = c.attribute;
  if (value == 0) {
    a = attribute::kPlain;
  } else if (value == 1) {
    a |= kBright;
  } else if (value == 5) {
    a |= kBlink;
  } else if (value == 7) {
    // Reverse: the two colours change places, bright and blink stay.
    const int foreground = a & attribute::kColourBits;
    const int background = (a & attribute::kBackgroundBits) >> attribute::kBackgroundShift;
    a = static_cast<std::uint8_t>((a & (kBright | kBlink)) |
                                  (foreground << attribute::kBackgroundShift) | background);
  } else if (value >= 30 && value <= 37 && !c.monochrome) {
    a = static_cast<std::uint8_t>((a & ~attribute::kColourBits) | PcColourOfAnsi(value - 30));
  } else if (value >= 40 && value <= 47 && !c.monochrome) {
    a = static_cast<std::uint8_t>((a & ~attribute::kBackgroundBits) |
                                  (PcColourOfAnsi(value - 40) << attribute::kBackgroundShift));
  }
}

void SetAttributes(LocalConsole& c) {
  if (c.ansi.stored == 0) {
    SelectGraphicRendition(c, 0);
    return;
  }
  for (int i = 0; i < c.ansi.stored; ++i) SelectGraphicRendition(c, c.ansi.values[i]);
}

void SaveCursor(LocalConsole& c) {
  c.savedRow = c.row;
  c.savedColumn = c.column;
}

void RestoreCursor(LocalConsole& c) {
  c.row = c.savedRow;
  c.column = c.savedColumn;
}

void DeviceStatusReport(LocalConsole&) {}  // nothing is shown and nothing is answered

void StartMusic(LocalConsole& c) {
  c.state = InterpreterState::MusicStart;
}

struct FinalByte {
  std::uint8_t final;
  void (*act)(LocalConsole&);
};

// The final bytes the interpreter acts on.
constexpr std::array<FinalByte, 13> kFinalBytes = {{
    {'A', CursorUp},
    {'B', CursorDown},
    {'C', CursorRight},
    {'D', CursorLeft},
    {'H', CursorPosition},
    {'J', EraseDisplay},
    {'K', EraseLine},
    {'M', StartMusic},
    {'f', CursorPosition},
    {'m', SetAttributes},
    {'n', DeviceStatusReport},
    {'s', SaveCursor},
    {'u', RestoreCursor},
}};

// The same list indexed by byte: a sequence's end is looked up once per
// sequence, and most of what a door sends is sequences.
constexpr std::array<void (*)(LocalConsole&), 256> kFinalActions = [] {
  std::array<void (*)(LocalConsole&), 256> actions{};
  for (const FinalByte& f : kFinalBytes) actions[f.final] = f.act;
  return actions;
}();

// A digit or separator that stays in the sequence; false for any other
// byte, which ends it. Neither moves the cursor.
bool TakeParameterByte(AnsiParameters& p, std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (p.current >= 199) return false;
    p.current = p.current * 10 + (byte - '0');
    p.digitSeen = true;
    return true;
  }
  if (byte == ';') {
    StoreParameter(p);
    return true;
  }
  return false;
}

// A byte that is no parameter ends the sequence: a known final byte acts,
// any other byte is taken as in the normal state.
void EndControlSequence(LocalConsole& c, std::uint8_t byte) {
  c.state = InterpreterState::Normal;
  if (const auto act = kFinalActions[byte]) {
    StoreParameter(c.ansi);
    act(c);
    return;
  }
  NormalByte(c, byte);
}

void ControlSequenceByte(LocalConsole& c, std::uint8_t byte) {
  if (!TakeParameterByte(c.ansi, byte)) EndControlSequence(c, byte);
}

// --- AVATAR commands -------------------------------------------------------

void AvatarAttribute(LocalConsole& c) {
  c.attribute = c.avatar.parameters[0];
}
void AvatarBlink(LocalConsole& c) {
  c.attribute |= kBlink;
}
void AvatarUp(LocalConsole& c) {
  --c.row;
}
void AvatarDown(LocalConsole& c) {
  ++c.row;
}
void AvatarLeft(LocalConsole& c) {
  --c.column;
}
void AvatarRight(LocalConsole& c) {
  ++c.column;
}
void AvatarClearToEnd(LocalConsole& c) {
  BlankToRightMargin(c, c.attribute);
}

void AvatarGoto(LocalConsole& c) {
  c.row = c.avatar.parameters[0];
  c.column = c.avatar.parameters[1];
}

void AvatarInsertOn(LocalConsole& c) {
  c.insertMode = true;
}

// Each corner is brought into the window, so an area wholly outside it
// still acts on the window's nearest edge.
Rectangle AvatarScrollArea(const LocalConsole& c) {
  const auto& a = c.avatar.parameters;
  const TextWindow w = Window(c);
  return Rectangle{std::clamp<int>(a[1], w.top, w.bottom), std::clamp<int>(a[2], w.left, w.right),
                   std::clamp<int>(a[3], w.top, w.bottom), std::clamp<int>(a[4], w.left, w.right)};
}

void AvatarScrollUp(LocalConsole& c) {
  Scroll(c, AvatarScrollArea(c), c.avatar.parameters[0], c.attribute, ScrollDirection::Up);
}

void AvatarScrollDown(LocalConsole& c) {
  Scroll(c, AvatarScrollArea(c), c.avatar.parameters[0], c.attribute, ScrollDirection::Down);
}

Rectangle FromCursor(const LocalConsole& c, int lines, int columns) {
  return Rectangle{c.row, c.column, c.row + lines, c.column + columns};
}

void AvatarClearArea(LocalConsole& c) {
  const auto& a = c.avatar.parameters;
  FillRectangle(c, FromCursor(c, a[1], a[2]), kBlank, a[0]);
}

void AvatarFillArea(LocalConsole& c) {
  const auto& a = c.avatar.parameters;
  FillRectangle(c, FromCursor(c, a[2], a[3]), a[1], a[0]);
}

void AvatarDeleteCharacter(LocalConsole& c) {
  if (!CursorInside(c)) return;
  const int right = Window(c).right;
  for (int column = c.column; column < right; ++column) {
    c.screen.At(c.row, column) = c.screen.At(c.row, column + 1);
  }
  SetCell(c, c.row, right, kBlank, c.attribute);
}

void AvatarRepeatPattern(LocalConsole& c) {
  c.avatar.patternDepth = c.repeatDepth;
  c.state = InterpreterState::PatternLength;
}

struct AvatarEntry {
  std::uint8_t command;
  int parameters;
  bool endsInsert;
  void (*act)(LocalConsole&);
};

// Sorted by command byte.
constexpr std::array<AvatarEntry, 15> kAvatarCommands = {{
    {1, 1, true, AvatarAttribute},
    {2, 0, true, AvatarBlink},
    {3, 0, true, AvatarUp},
    {4, 0, true, AvatarDown},
    {5, 0, true, AvatarLeft},
    {6, 0, true, AvatarRight},
    {7, 0, true, AvatarClearToEnd},
    {8, 2, true, AvatarGoto},
    {9, 0, false, AvatarInsertOn},
    {10, 5, true, AvatarScrollUp},
    {11, 5, true, AvatarScrollDown},
    {12, 3, true, AvatarClearArea},
    {13, 4, true, AvatarFillArea},
    {14, 0, true, AvatarDeleteCharacter},
    {25, 0, false, AvatarRepeatPattern},  // its bytes are collected by their own states
}};

const AvatarEntry* FindAvatarCommand(std::uint8_t byte) {
  const auto it =
      std::lower_bound(kAvatarCommands.begin(), kAvatarCommands.end(), byte,
                       [](const AvatarEntry& e, std::uint8_t b) { return e.command < b; });
  return (it != kAvatarCommands.end() && it->command == byte) ? &*it : nullptr;
}

void RunAvatarCommand(LocalConsole& c, const AvatarEntry& entry) {
  if (entry.endsInsert) c.insertMode = false;
  entry.act(c);
}

void AfterAvatarByte(LocalConsole& c, std::uint8_t byte) {
  c.state = InterpreterState::Normal;
  const AvatarEntry* entry = FindAvatarCommand(byte);
  if (entry == nullptr) {
    NormalByte(c, byte);
    return;
  }
  c.avatar.command = byte;
  c.avatar.received = 0;
  c.avatar.needed = entry->parameters;
  if (entry->parameters == 0) {
    RunAvatarCommand(c, *entry);
  } else {
    c.state = InterpreterState::AvatarParameters;
  }
}

void AvatarParameterByte(LocalConsole& c, std::uint8_t byte) {
  AvatarCommand& a = c.avatar;
  if (a.received < static_cast<int>(a.parameters.size())) a.parameters[a.received] = byte;
  if (++a.received < a.needed) return;
  c.state = InterpreterState::Normal;
  if (const AvatarEntry* entry = FindAvatarCommand(a.command)) RunAvatarCommand(c, *entry);
}

void InterpretByte(LocalConsole& console, std::uint8_t byte);

// Feeds the collected pattern count times. The pattern is copied first: its
// bytes may start a new pattern, which reuses the collecting buffer.
void FeedPattern(LocalConsole& c, int count) {
  const bool expands = c.repeatDepth == 0 ||
                       (c.repeatDepth < kMaxRepeatDepth && c.avatar.patternDepth == c.repeatDepth);
  if (!expands) return;
  const std::array<std::uint8_t, 256> pattern = c.avatar.pattern;
  const int length = std::clamp(c.avatar.patternLength, 0, static_cast<int>(pattern.size()));
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(c.repeatDepth);
  for (int n = 0; n < count; ++n) {
    for (int i = 0; i < length; ++i) {
      if (c.repeatUnits <= 0) return;
      --c.repeatUnits;
      InterpretByte(c, pattern[i]);
    }
  }
}

void PatternByte(LocalConsole& c, InterpreterState state, std::uint8_t byte) {
  AvatarCommand& a = c.avatar;
  switch (state) {
    case InterpreterState::PatternLength:
      a.patternLength = byte;
      a.received = 0;
      c.state = byte == 0 ? InterpreterState::PatternCount : InterpreterState::PatternBytes;
      break;
    case InterpreterState::PatternBytes:
      if (a.received < static_cast<int>(a.pattern.size())) a.pattern[a.received] = byte;
      if (++a.received >= a.patternLength) c.state = InterpreterState::PatternCount;
      break;
    default:
      c.state = InterpreterState::Normal;
      FeedPattern(c, byte);
      break;
  }
}

// The bytes that the normal state simply prints (22 and 25 are commands or,
// with AVATAR off, dropped).
constexpr std::array<bool, 256> kPrintable = [] {
  std::array<bool, 256> printable{};
  printable.fill(true);
  for (const std::uint8_t special :
       {kBackspace, kTab, kLineFeed, kFormFeed, kCarriageReturn, kAvatarCommand, kAvatarRepeat,
        static_cast<std::uint8_t>(kEscape)}) {
    printable[special] = false;
  }
  return printable;
}();

// Bytes from 28 up are always printable: eight of them at a time are
// copied without looking them up one by one.
constexpr std::uint8_t kAlwaysPrintableFrom = 28;
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

constexpr bool NoneBelowAlwaysPrintable(std::uint64_t eight) {
  // A byte below n borrows into its top bit when n is taken from it; a
  // byte of 128 or more has its own top bit, which ~eight clears.
  return ((eight - kEveryByte * kAlwaysPrintableFrom) & ~eight & (kEveryByte << 7)) == 0;
}

// What Printable does byte by byte (insert mode off, cursor inside the
// window) for the printable bytes from `from`, as far as the window's right
// edge: they are copied straight into the row. Returns where it stopped.
const std::uint8_t* CopyPrintables(LocalConsole& console, const std::uint8_t* from,
                                   const std::uint8_t* end) {
  const auto room = static_cast<std::ptrdiff_t>(console.window.right - console.column + 1);
  const std::uint8_t* const limit = end - from > room ? from + room : end;
  const std::uint8_t attribute = console.attribute;
  Cell* cell = &console.screen.At(console.row, console.column);
  const std::uint8_t* at = from;
  if constexpr (kCellsAreLanes) {
    const std::uint64_t attributeLanes = kEveryLane * attribute << 8;
    while (limit - at >= 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, at, sizeof eight);
      if (!NoneBelowAlwaysPrintable(eight)) break;
      const std::uint64_t low = SpreadToLanes(static_cast<std::uint32_t>(eight)) | attributeLanes;
      const std::uint64_t high =
          SpreadToLanes(static_cast<std::uint32_t>(eight >> 32)) | attributeLanes;
      std::memcpy(static_cast<void*>(cell), &low, sizeof low);
      std::memcpy(static_cast<void*>(cell + 4), &high, sizeof high);
      at += 8;
      cell += 8;
    }
  }
  for (; at != limit && kPrintable[*at]; ++at) *cell++ = Cell{*at, attribute};
  console.column += static_cast<int>(at - from);
  return at;
}

constexpr std::uint8_t kControlSequenceStart = '[';

void StartControlSequence(LocalConsole& console) {
  console.ansi = AnsiParameters{};
  console.state = InterpreterState::ControlSequence;
}

void InterpretByte(LocalConsole& console, std::uint8_t byte) {
  using S = InterpreterState;
  const S state = console.state;
  switch (state) {
    case S::Normal:
      NormalByte(console, byte);
      break;
    case S::AfterEscape:
      console.state = S::Normal;
      if (byte == kControlSequenceStart) {
        StartControlSequence(console);
      } else {
        NormalByte(console, byte);
      }
      break;
    case S::ControlSequence:
      ControlSequenceByte(console, byte);
      break;
    case S::MusicStart:
      console.state = S::Normal;
      if (byte == 'F') {
        console.state = S::Music;
      } else {
        NormalByte(console, byte);
      }
      break;
    case S::Music:
      if (byte == kEndOfMusic) console.state = S::Normal;
      if (byte == kEscape) console.state = S::AfterEscape;
      break;
    case S::AfterAvatar:
      AfterAvatarByte(console, byte);
      break;
    case S::AvatarParameters:
      AvatarParameterByte(console, byte);
      break;
    case S::PatternLength:
    case S::PatternBytes:
    case S::PatternCount:
      PatternByte(console, state, byte);
      break;
    case S::RepeatCharacter:
      console.repeatCharacter = byte;
      console.state = S::RepeatCount;
      break;
    case S::RepeatCount: {
      console.state = S::Normal;
      const int cells = std::min<int>(byte, console.repeatUnits);
      console.repeatUnits -= cells;
      for (int n = 0; n < cells; ++n) Printable(console, console.repeatCharacter, false);
      break;
    }
  }
  ClampCursor(console);
}

// What bytes from the stream add to the repeats' allowance.
void EarnRepeatUnits(LocalConsole& console, std::size_t bytes) {
  if (console.repeatUnits == kRepeatUnitsKept) return;
  constexpr auto kFullAfter = static_cast<std::size_t>(kRepeatUnitsKept / kRepeatUnitsPerByte + 1);
  const int earned =
      bytes >= kFullAfter ? kRepeatUnitsKept : static_cast<int>(bytes) * kRepeatUnitsPerByte;
  console.repeatUnits = std::min(kRepeatUnitsKept, console.repeatUnits + earned);
}

}  // namespace

void ConsolePutByte(LocalConsole& console, std::uint8_t byte) {
  SettleWindow(console);
  EarnRepeatUnits(console, 1);
  InterpretByte(console, byte);
}

void ConsoleWrite(LocalConsole& console, std::string_view text) {
  SettleWindow(console);
  const auto* next = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = next + text.size();
  // Every step below leaves the cursor inside the window; only the first
  // may find it elsewhere.
  for (bool first = true; next != end; first = false) {
    // Printable runs and control sequences, most of what a door sends, are
    // taken a piece at a time; every other byte goes through the state
    // machine, and both give the same screen.
    const bool inside = !first || CursorInside(console);
    if (console.state == InterpreterState::Normal && !console.insertMode && inside) {
      if (kPrintable[*next]) {
        const std::uint8_t* const stop = CopyPrintables(console, next, end);
        EarnRepeatUnits(console, static_cast<std::size_t>(stop - next));
        next = stop;
        if (console.column > console.window.right) {
          console.column = console.window.left;
          LineFeed(console);
        }
        continue;
      }
      if (*next == kEscape && end - next >= 2 && next[1] == kControlSequenceStart) {
        next += 2;
        EarnRepeatUnits(console, 2);
        StartControlSequence(console);
      } else {
        EarnRepeatUnits(console, 1);
        NormalByte(console, *next++);
        continue;
      }
    }
    if (console.state == InterpreterState::ControlSequence) {
      // Parameters leave the cursor where it is: one outside is brought
      // inside once for them all, and every cursor after the byte that ends
      // the sequence.
      const auto* const first = next;
      while (next != end && TakeParameterByte(console.ansi, *next)) ++next;
      if (next != first && !inside) ClampCursor(console);
      if (next != end) {
        EndControlSequence(console, *next++);
        ClampCursor(console);
      }
      EarnRepeatUnits(console, static_cast<std::size_t>(next - first));
      continue;
    }
    EarnRepeatUnits(console, 1);
    InterpretByte(console, *next++);
  }
  ConsoleSetCursor(console, console.row, console.column);
}

void ConsoleSetWindow(LocalConsole& console, int left, int top, int right, int bottom) {
  if (left >= 1 && top >= 1 && right >= left && bottom >= top && right <= kScreenColumns &&
      bottom <= kScreenRows) {
    console.window = TextWindow{left, top, right, bottom};
  } else {
    console.window = TextWindow{};
  }
  console.row = console.savedRow = console.window.top;
  console.column = console.savedColumn = console.window.left;
}

void ConsoleClearWindow(LocalConsole& console) {
  SettleWindow(console);
  const TextWindow w = Window(console);
  FillRectangle(console, {w.top, w.left, w.bottom, w.right}, kBlank, console.attribute);
  console.row = w.top;
  console.column = w.left;
}

void ConsoleClearScreen(LocalConsole& console) {
  console.screen.cells.fill(Cell{kBlank, attribute::kPlain});
}

void ConsoleWriteAt(LocalConsole& console, std::string_view text, int row, int column,
                    std::uint8_t attribute) {
  if (row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns) {
    std::size_t index =
        static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1);
    for (const char ch : text) {
      if (index >= console.screen.cells.size()) break;
      console.screen.cells[index++] = Cell{static_cast<std::uint8_t>(ch), attribute};
    }
  }
}

void ConsoleSetCursor(LocalConsole& console, int row, int column) {
  console.screen.cursorRow = std::clamp(row, 1, kScreenRows);
  console.screen.cursorColumn = std::clamp(column, 1, kScreenColumns);
}

void ConsoleResetInterpreter(LocalConsole& console) {
  console.attribute = attribute::kPlain;
  console.insertMode = false;
  console.state = InterpreterState::Normal;
  console.ansi = AnsiParameters{};
  console.avatar = AvatarCommand{};
  console.repeatCharacter = 0;
  console.repeatUnits = kRepeatUnitsKept;
  SettleWindow(console);
  ClampCursor(console);
}

void ConsoleFlush(LocalConsole& console) {
  if (console.display == nullptr) return;
  console.display->Flush(console.screen);
  console.flushedAtTick = TickCount(console);
  console.flushed = console.screen;
}

namespace {

// Neither a change of the screen since the latest flush nor anything the
// display has due.
bool NothingToShow(const LocalConsole& console) {
  const Screen& now = console.screen;
  const Screen& was = console.flushed;
  return now.cells == was.cells && now.cursorRow == was.cursorRow &&
         now.cursorColumn == was.cursorColumn && console.display->WaitLimitMs() < 0;
}

}  // namespace

void ConsoleFlushWhenDue(LocalConsole& console) {
  if (console.display == nullptr) return;
  const std::uint32_t tick = TickCount(console);
  if (tick == console.flushedAtTick) return;
  if (!console.waited || tick != console.waitEndedAtTick || !NothingToShow(console)) {
    ConsoleFlush(console);
  }
}

void ConsoleFlushBeforeWait(LocalConsole& console) {
  if (console.display == nullptr) return;
  if (TickCount(console) != console.flushedAtTick || !NothingToShow(console)) {
    ConsoleFlush(console);
  }
}

int AvatarParameterCount(std::uint8_t command) {
  const AvatarEntry* entry = FindAvatarCommand(command);
  return entry != nullptr ? entry->parameters : 0;
}

}  // namespace novra
