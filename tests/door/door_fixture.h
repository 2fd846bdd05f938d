#pragma once

// A door opened on the fakes, without the rest of the program: the message
// and setting tables as the start-up fills them for one caller, a caller
// line, the local keyboard and the virtual clock.

#include <functional>
#include <string>
#include <vector>

#include "door/door_services.h"
#include "door_state.h"
#include "errors/door_error.h"
#include "support/fake_platform.h"

namespace novra::testing {

struct DoorLine {
  std::string comPort = "1";   // "0" is local mode
  std::string graphics = "1";  // 0 ASCII, 1 ANSI, 2 AVATAR
  std::string minutes = "45";
  std::string callerName = "John Doe";
  std::string baudLine = "2400 BAUD,N,8,1";
};

inline constexpr char kEsc = '\x1b';

// The texts and settings the door services read, as the start-up fills them.
inline void FillDoorTables(DoorState& state, const DoorLine& line) {
  const bool colour = line.graphics >= "1";
  const std::string reset = colour ? "\x1b[0m" : "";
  const std::string bold = colour ? "\x1b[1m" : "";
  const std::string red = colour ? "\x1b[31m" : "";
  const std::string green = colour ? "\x1b[32m" : "";
  auto& m = state.DoorMessages;
  m[msg::MsgIdleWarning] = red + "\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.";
  m[msg::MsgIdleHangup] = red + "\r\n**** User inactivity timeout, Hanging Up..." + reset;
  m[msg::MsgHangingUp] = " Hanging Up...";
  m[msg::MsgNoCarrier] = "No Carrier, Communication Lost.";
  m[msg::MsgReturning] = "  Returning to BBS...";
  m[msg::MsgExceededTag] = "Exceeded  ";
  m[msg::MsgTimeExceeded] =
      red + "\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n";
  std::string help = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";
  help.resize(80, ' ');
  const std::string modeLabel = line.graphics == "0"   ? "(ASCII)"
                                : line.graphics == "1" ? " (ANSI)"
                                                       : "  (AVT)";
  help.replace(65, 7, modeLabel);
  help.replace(73, 6, " (DOS)");
  m[msg::StatusHelpLine] = help;
  m[msg::StatusPaused] = " Paused   ";
  m[msg::MsgShellCaller] = "\r\n" + red + "The Sysop has shelled to DOS...";
  m[msg::MsgShellLocal] = reset + "Sysop DOS Shell Function:\r\n\r\nType EXIT to return to door";
  m[msg::MsgShellBack] = bold + green + "\r\nThe Sysop has Returned from DOS, Thanks for Waiting!";
  m[msg::MsgTimeWarning] = red + "\r\n**** Warning: Less than 2 minutes remaining this call.\r\n";
  m[msg::CallerName] = line.callerName;
  m[msg::CallerLocation] = "";
  m[msg::BaudLine] = line.baudLine;
  m[msg::ComPortText] = line.comPort;
  m[msg::GraphicsText] = line.graphics;
  m[msg::MinutesLeftText] = line.minutes;
  m[msg::LocalModeLabel] = "Local Mode";
  m[msg::MinutesSuffix] = " min. ";

  state.DoorSettings = {0, 55, 15, 120, 18, 72, 23, 1, 27, 1, 0, 5, 1, 120, 1, 0, 1, 1, 42, 1, 1};
}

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

class DoorFixture {
 public:
  explicit DoorFixture(const DoorLine& line = {}, Keyboard* keyboard = nullptr,
                       Display* display = nullptr)
      : platform{fake.clock,
                 keyboard != nullptr ? *keyboard : static_cast<Keyboard&>(fake.keyboard),
                 display != nullptr ? *display : static_cast<Display&>(fake.display),
                 fake.lines,
                 fake.multitasker,
                 fake.shell,
                 fake.signals,
                 fake.files,
                 fake.databases,
                 fake.environment,
                 "."} {
    state.platform = &platform;
    state.console.display = &platform.display;
    state.console.keyboard = &platform.keyboard;
    state.console.clock = &platform.clock;
    state.comm.provider = &platform.lines;
    FillDoorTables(state, line);
  }
  DoorFixture(const DoorFixture&) = delete;
  DoorFixture& operator=(const DoorFixture&) = delete;

  // DoorOpen with the tables; commSelect as the command line left it.
  void Open(std::int16_t select = 0, int handshake = 2, int irq = 0) {
    commSelect = select;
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

  FakePlatform fake{"."};
  Platform platform;
  DoorState state;
  std::int16_t commSelect = 0;
};

}  // namespace novra::testing
