#pragma once

// A DoorState on the fakes, in a temporary working directory, with the
// caller's fields as a drop file leaves them and the door's messages and
// settings built by the start-up's own BuildDoorState: the one harness of
// the door, listing and error-trap tests.

#include <functional>
#include <string>
#include <vector>

#include "door/door_services.h"
#include "door_state.h"
#include "errors/door_error.h"
#include "startup/program_flow.h"
#include "startup/startup.h"
#include "support/door_run.h"
#include "support/fake_platform.h"

namespace novra::testing {

// What the drop file says of the caller and the line.
struct DoorLine {
  std::string comPort = "1";   // "0" is local mode
  std::string graphics = "1";  // 0 ASCII, 1 ANSI, 2 AVATAR
  std::string minutes = "45";
  std::string callerName = "John Doe";
  std::string baudLine = "2400 BAUD,N,8,1";
  std::string bbsName = "MY BBS";
};

inline constexpr char kEsc = '\x1b';

// A DoorState connected to the fakes (or to a keyboard and a display of the
// test's own), its tables built for the caller.
class DoorHarness {
 public:
  explicit DoorHarness(const DoorLine& line = {}, Keyboard* keyboard = nullptr,
                       Display* display = nullptr)
      : fake(dir.Path(), keyboard, display) {
    ConnectPlatform(state, fake.platform);
    TakeCaller(line);
  }
  DoorHarness(const DoorHarness&) = delete;
  DoorHarness& operator=(const DoorHarness&) = delete;

  // DoorOpen with the tables; commSelect as the command line left it.
  void Open(std::int16_t select = 0, int handshake = 2, std::int16_t irqSetting = 0) {
    commSelect = select;
    irq = irqSetting;
    DoorOpen(state, state.DoorMessages, state.DoorSettings, commSelect, handshake, irq);
  }

  // Runs the action; true when it ended the program.
  static bool Ends(const std::function<void()>& action) {
    try {
      action();
    } catch (const EndProgram&) {
      return true;
    }
    return false;
  }

  FakeLineEnd& Caller() { return *fake.lines.caller; }
  std::string& Sent() { return fake.lines.caller->fromDoor; }
  const Screen& LocalScreen() const { return state.console.screen; }
  std::string Row(int row) const { return ScreenRow(state.console.screen, row); }
  std::string Text(int row, int column, int length) const {
    return ScreenText(state.console.screen, row, column, length);
  }
  std::int32_t Clock() { return DoorClock(state); }

  TempDir dir;
  FakePlatform fake;
  Platform& platform = fake.platform;
  DoorState state;
  std::int16_t commSelect = 0;
  std::int16_t irq = 0;  // as DoorOpen left it

 private:
  // The caller's fields as the drop file leaves them, then the door's
  // messages and settings from them (once: the start-up builds them once).
  void TakeCaller(const DoorLine& line) {
    state.DropFilePath = "DORINFO1.DEF";
    state.BbsName = line.bbsName;
    state.CallerName = line.callerName;
    state.BaudLine = line.baudLine;
    state.ComPortText = line.comPort;
    state.GraphicsText = line.graphics;
    state.MinutesLeftText = line.minutes;
    BuildDoorState(state);
  }
};

using DoorFixture = DoorHarness;

// Keeps row 25 of every flush, to see notices that a later step overwrites.
class RecordingDisplay final : public Display {
 public:
  void Flush(const Screen& screen) override {
    last = screen;
    statusRows.push_back(ScreenRow(screen, 25));
  }
  void Suspend() override {}
  void Resume(const Screen& screen) override { Flush(screen); }
  bool Headless() const override { return false; }
  void EchoLine(std::string_view) override {}
  int DisplayClass() const override { return 6; }
  bool Showed(const std::string& text, int column) const {
    for (const auto& row : statusRows) {
      if (row.compare(static_cast<std::size_t>(column - 1), text.size(), text) == 0) return true;
    }
    return false;
  }
  Screen last;
  std::vector<std::string> statusRows;
};

}  // namespace novra::testing
