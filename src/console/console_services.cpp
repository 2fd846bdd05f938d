// The local console's keyboard, display and clock: thin wrappers over the
// platform backends, safe when a backend is missing.
#include <algorithm>
#include <cstdint>
#include <string>

#include "console/local_console.h"

namespace novra {

namespace {

// What a missing display counts as: a colour screen kept in memory.
constexpr int kColourDisplayClass = 6;

}  // namespace

std::optional<Key> ConsolePollKey(LocalConsole& console) {
  if (console.keyboard == nullptr) return std::nullopt;
  return console.keyboard->PollKey();
}

bool ConsoleKeyWaiting(LocalConsole& console) {
  return console.keyboard != nullptr && console.keyboard->KeyWaiting();
}

bool ConsoleAltKeyNext(LocalConsole& console) {
  return console.keyboard != nullptr && console.keyboard->AltKeyNext();
}

int ConsoleDetectDisplay(LocalConsole& console) {
  if (console.displayClass == 0) {
    console.displayClass =
        console.display != nullptr ? console.display->DisplayClass() : kColourDisplayClass;
  }
  return console.displayClass;
}

// The cells are the same whichever adapter buffer is chosen; the choice is
// kept for the status of the run.
void ConsoleSetVideoSegment(LocalConsole& console, std::uint16_t segment) {
  console.videoSegment = segment;
}

void LocalClearScreen(LocalConsole& console) {
  ConsoleClearScreen(console);
  ConsoleSetCursor(console, 1, 1);
  console.row = 1;
  console.column = 1;
  ConsoleFlush(console);
}

void LocalWriteLine(LocalConsole& console, std::string_view text) {
  ConsoleWrite(console, text);
  ConsoleWrite(console, "\r\n");
  if (console.display != nullptr) console.display->EchoLine(text);
}

void LocalTakeStandardStreams(LocalConsole& console) {
  if (console.display != nullptr) console.display->TakeStandardStreams();
}

std::uint32_t TickCount(LocalConsole& console) {
  if (console.clock == nullptr) return 0;
  return console.clock->TickCount();
}

std::uint32_t RecentTickCount(LocalConsole& console) {
  if (console.clock == nullptr) return 0;
  return console.clock->RecentTickCount();
}

void TickDelay(LocalConsole& console, int ticks) {
  ConsoleFlush(console);
  if (console.clock != nullptr && ticks != 0) console.clock->TickDelay(ticks);
}

void ConsoleSuspendDisplay(LocalConsole& console) {
  if (console.display != nullptr) console.display->Suspend();
}

void ConsoleResumeDisplay(LocalConsole& console) {
  if (console.display != nullptr) console.display->Resume(console.screen);
}

int ConsoleWaitDescriptor(const LocalConsole& console) {
  return console.keyboard != nullptr ? console.keyboard->WaitDescriptor() : -1;
}

void ConsoleWaitEnded(LocalConsole& console, bool mayHaveInput) {
  console.waited = true;
  console.waitEndedAtTick = TickCount(console);
  if (console.keyboard != nullptr) console.keyboard->WaitEnded(mayHaveInput);
}

int ConsoleWaitLimitMs(const LocalConsole& console) {
  const int keyboard = console.keyboard != nullptr ? console.keyboard->WaitLimitMs() : -1;
  const int display = console.display != nullptr ? console.display->WaitLimitMs() : -1;
  if (keyboard < 0) return display;
  if (display < 0) return keyboard;
  return std::min(keyboard, display);
}

}  // namespace novra
