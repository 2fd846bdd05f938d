// The sysop's screen interpreter (ANSI, AVATAR, music) on any stream, in any
// window and mode: it keeps its cursor inside the window, a stream renders
// the same written whole as fed to its state machine one byte at a time, and
// so does a stream cut into writes with the cursor fields set anywhere
// between them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "fuzz_support.h"

namespace {

using novra::LocalConsole;
using novra::fuzz::Require;

// The input's first bytes: the window, the modes, the repeats' allowance,
// and three cuts with where the cursor fields are set after each.
struct Setting {
  int left = 1;
  int top = 1;
  int right = 80;
  int bottom = 23;
  std::uint8_t modes = 0;
  int repeatUnits = novra::kRepeatUnitsKept;
  std::array<std::uint8_t, 3> cuts{};
  std::array<std::uint8_t, 6> cursors{};
};
constexpr std::size_t kSettingBytes = 15;

Setting ReadSetting(const std::uint8_t* data) {
  Setting s;
  s.left = 1 + data[0] % novra::kScreenColumns;
  s.right = s.left + data[1] % (novra::kScreenColumns - s.left + 1);
  s.top = 1 + data[2] % novra::kScreenRows;
  s.bottom = s.top + data[3] % (novra::kScreenRows - s.top + 1);
  s.modes = data[4];
  s.repeatUnits = std::min(data[5] * 8, novra::kRepeatUnitsKept);
  std::copy_n(data + 6, s.cuts.size(), s.cuts.begin());
  std::copy_n(data + 9, s.cursors.size(), s.cursors.begin());
  return s;
}

void Prepare(LocalConsole& console, const Setting& s) {
  novra::testing::PrepareDoorConsole(console);
  novra::ConsoleSetWindow(console, s.left, s.top, s.right, s.bottom);
  console.avatarEnabled = (s.modes & 1) != 0;
  console.monochrome = (s.modes & 2) != 0;
  console.insertMode = (s.modes & 4) != 0;
  console.repeatUnits = s.repeatUnits;
}

void Feed(LocalConsole& console, std::string_view bytes) {
  for (const char ch : bytes) novra::ConsolePutByte(console, static_cast<std::uint8_t>(ch));
  novra::ConsoleSetCursor(console, console.row, console.column);
}

bool CursorInside(const LocalConsole& c) {
  return c.row >= c.window.top && c.row <= c.window.bottom && c.column >= c.window.left &&
         c.column <= c.window.right;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingBytes) return 0;
  const Setting setting = ReadSetting(data);
  const std::string_view stream = novra::fuzz::Bytes(data + kSettingBytes, size - kSettingBytes);

  LocalConsole whole;
  Prepare(whole, setting);
  novra::ConsoleWrite(whole, stream);
  Require(CursorInside(whole), "the cursor stays inside the window");
  LocalConsole machine;
  Prepare(machine, setting);
  Feed(machine, stream);
  Require(novra::testing::SameConsole(whole, machine),
          "a write renders as the state machine does byte by byte");

  // Cut at three places; after each piece the cursor fields are set
  // anywhere, even outside the window or the screen (a byte of 255 leaves
  // them as they are).
  std::array<std::size_t, 5> at{0, 0, 0, 0, stream.size()};
  for (std::size_t k = 0; k < setting.cuts.size(); ++k) {
    at[k + 1] = setting.cuts[k] * (stream.size() + 1) / 256;
  }
  std::sort(at.begin() + 1, at.end() - 1);
  LocalConsole cut;
  LocalConsole cutMachine;
  Prepare(cut, setting);
  Prepare(cutMachine, setting);
  for (std::size_t piece = 0; piece + 1 < at.size(); ++piece) {
    const std::string_view bytes = stream.substr(at[piece], at[piece + 1] - at[piece]);
    novra::ConsoleWrite(cut, bytes);
    Feed(cutMachine, bytes);
    Require(novra::testing::SameConsole(cut, cutMachine),
            "writes cut anywhere render as the state machine does");
    if (piece < setting.cuts.size() && setting.cursors[2 * piece] != 255) {
      cut.row = cutMachine.row = setting.cursors[2 * piece] % (novra::kScreenRows + 2);
      cut.column = cutMachine.column = setting.cursors[2 * piece + 1] % (novra::kScreenColumns + 2);
    }
  }
  return 0;
}
