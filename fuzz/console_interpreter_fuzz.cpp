// The sysop's screen interpreter (ANSI, AVATAR, music) on any stream: it
// keeps its cursor inside the window and renders the same however the
// stream is cut into writes, and as its state machine does byte by byte.

#include <cstddef>
#include <cstdint>

#include "console/console_test_support.h"
#include "console/local_console.h"
#include "fuzz_support.h"

namespace {

using novra::LocalConsole;

void Prepare(LocalConsole& console, bool avatar) {
  novra::testing::PrepareDoorConsole(console);
  console.avatarEnabled = avatar;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const novra::fuzz::CutInput input = novra::fuzz::Cut(data, size);
  const bool avatar = size > 0 && (data[0] & 0x80) != 0;

  LocalConsole whole;
  Prepare(whole, avatar);
  novra::ConsoleWrite(whole, input.whole);
  novra::fuzz::Require(whole.row >= whole.window.top && whole.row <= whole.window.bottom &&
                           whole.column >= whole.window.left &&
                           whole.column <= whole.window.right,
                       "the cursor stays inside the window");

  LocalConsole split;
  Prepare(split, avatar);
  novra::ConsoleWrite(split, input.whole.substr(0, input.cut));
  novra::ConsoleWrite(split, input.whole.substr(input.cut));
  novra::fuzz::Require(novra::testing::SameConsole(whole, split), "a stream renders the same when cut in two");

  LocalConsole machine;
  Prepare(machine, avatar);
  for (const char ch : input.whole) novra::ConsolePutByte(machine, static_cast<std::uint8_t>(ch));
  novra::ConsoleSetCursor(machine, machine.row, machine.column);
  novra::fuzz::Require(novra::testing::SameConsole(whole, machine),
                       "a write renders as the state machine does byte by byte");
  return 0;
}
