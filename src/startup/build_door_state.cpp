#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_services.h"
#include "door_state.h"
#include "platform/multitasker.h"
#include "startup/startup.h"
#include "text/control_bytes.h"
#include "text/letter_case.h"

namespace novra {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kStatusHelp = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";
constexpr std::size_t kStatusHelpWidth = 80;
constexpr std::size_t kModeLabelColumn = 66;
constexpr std::size_t kMultitaskerLabelColumn = 74;

// Texts compare byte by byte, every byte unsigned, as code page 437 wants.
int CompareBytes(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string Sequence(std::string_view parameters) {
  return std::string(1, kEscape) + "[" + std::string(parameters) + "m";
}

void SetColourTexts(DoorState& s) {
  s.AnsiReset = Sequence("0");
  s.AnsiBlink = Sequence("5");
  s.AnsiBold = Sequence("1");
  s.AnsiRed = Sequence("31");
  s.AnsiGreen = Sequence("32");
  s.AnsiYellow = Sequence("33");
  s.AnsiBlue = Sequence("34");
  s.AnsiMagenta = Sequence("35");
  s.AnsiCyan = Sequence("36");
  s.AnsiWhite = Sequence("37");
  s.AnsiOnBlue = Sequence("44");
}

// Writes a label over the text from the 1-based column on; the text keeps
// its length.
void WriteOver(std::string& text, std::size_t column, std::string_view label) {
  for (std::size_t i = 0; i < label.size() && column - 1 + i < text.size(); ++i) {
    text[column - 1 + i] = label[i];
  }
}

void FillMessages(DoorState& s) {
  const std::string crlf(kCrLf);
  const std::string formFeed = "\x0c";
  DoorMessageTable& m = s.DoorMessages;
  m[msg::MsgChatEnter] =
      s.AnsiReset + formFeed + crlf + crlf + s.AnsiBold + "Sysop Chat Mode Entered...";
  m[msg::MsgChatEscHint] = "\xfe ESC to End Chat Mode" + crlf;
  m[msg::MsgChatHello] = crlf + "Hello " + s.CallerName + ", this is the Sysop." + crlf;
  m[msg::ChatSysopColour] = s.AnsiCyan;
  m[msg::ChatCallerColour] = s.AnsiMagenta;
  m[msg::MsgChatEnded] =
      s.AnsiGreen + crlf + crlf + "Sysop Chat Mode Ended.  Type the letter  R." + crlf;
  m[msg::MsgIdleWarning] =
      s.AnsiRed + crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.";
  m[msg::MsgIdleHangup] =
      s.AnsiRed + crlf + "**** User inactivity timeout, Hanging Up..." + s.AnsiReset;
  m[msg::MsgErrorPrefix] = "ERROR: ";
  m[msg::MsgStopOrPause] = s.AnsiReset + formFeed + "Press S to Stop or P to Pause" + crlf;
  m[msg::MsgPauseOnly] = s.AnsiReset + formFeed + "Press P to Pause" + crlf;
  m[msg::PauseKeyText] = "P";
  m[msg::StopKeyText] = "S";
  m[msg::MsgHangingUp] = " Hanging Up...";
  m[msg::MsgNoCarrier] = "No Carrier, Communication Lost.";
  m[msg::MsgDataFileNotFound] = crlf + crlf + "Data file not found." + crlf;
  m[msg::MsgReturning] = "  Returning to BBS...";
  m[msg::MsgExceededTag] = "Exceeded  ";
  m[msg::MsgTimeExceeded] =
      s.AnsiRed + crlf + crlf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf;
  m[msg::MsgMorePrompt] = s.AnsiBold + s.AnsiGreen + "More " + s.AnsiYellow + "Y" + s.AnsiGreen +
                          "/" + s.AnsiYellow + "N" + s.AnsiGreen + " ? ";
  m[msg::MoreYesText] = "Y";
  m[msg::MoreNoText] = "N";
  m[msg::MoreErase] = s.AnsiReset + std::string(12, '\b');
  m[msg::StatusHelpLine] = std::string(kStatusHelp);
  m[msg::StatusHelpLine].resize(kStatusHelpWidth, ' ');
  m[msg::StatusPaused] = " Paused   ";
  m[msg::MsgShellCaller] = crlf + s.AnsiRed + "The Sysop has shelled to DOS...";
  m[msg::MsgShellLocal] =
      s.AnsiReset + "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door";
  m[msg::MsgShellBack] =
      s.AnsiBold + s.AnsiGreen + crlf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  m[msg::MsgTimeWarning] =
      s.AnsiRed + crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf;
  m[msg::CallerName] = s.CallerName;
  m[msg::CallerLocation] = s.CallerLocation;
  m[msg::BaudLine] = s.BaudLine;
  m[msg::ComPortText] = s.ComPortText;
  m[msg::GraphicsText] = s.GraphicsText;
  m[msg::MinutesLeftText] = s.MinutesLeftText;
  m[msg::LocalModeLabel] = "Local Mode";
  m[msg::MinutesSuffix] = " min. ";
}

void FillSettings(DoorState& s) {
  constexpr int kStatusForeground = 11;
  constexpr int kStatusBackground = 1;
  constexpr auto statusAttribute =
      static_cast<std::int16_t>(16 * kStatusBackground + kStatusForeground);
  DoorSettingTable& t = s.DoorSettings;
  t[slot::HangupTicks] = 55;
  t[slot::Unread2] = 15;
  t[slot::IdleTimeoutSeconds] = 120;
  t[slot::CarrierLossTicks] = 18;
  t[slot::Unread5] = 72;
  t[slot::LastTextRow] = 23;
  t[slot::CarrierCheck] = 1;
  t[slot::StatusAttribute] = statusAttribute;
  t[slot::ClockRunning] = 1;
  t[slot::Unread10] = 0;
  t[slot::ShellRow] = 5;
  t[slot::AllowSysopExit] = 1;
  t[slot::TimeWarningSeconds] = 120;
  t[slot::AllowTimeAdjust] = 1;
  t[slot::ShellDone] = 0;
  t[slot::ChatActive] = 1;
  t[slot::StatusLineOn] = 1;
  t[slot::ConnectColumn] = 42;
  t[slot::LocalAvatar] = 1;
  t[slot::ReleaseTimeSlices] = 1;
}

std::string ModeLabelFor(std::string_view graphicsText) {
  if (graphicsText == "0") return "(ASCII)";
  if (graphicsText == "1") return " (ANSI)";
  if (CompareBytes(graphicsText, "2") >= 0) return "  (AVT)";
  return {};
}

std::string MultitaskerLabelFor(int kind) {
  switch (kind) {
    case 1:
      return " (WIN)";
    case 2:
      return "  (DV)";
    case 3:
      return "(DDOS)";
    case 4:
      return " (PCM)";
    case 5:
      return "(OS/2)";
    default:
      return " (DOS)";
  }
}

}  // namespace

std::string ProperName(std::string& name) {
  if (name.empty()) return name;
  for (char& c : name) c = LowerLetter(c);
  name[0] = UpperLetter(name[0]);
  constexpr std::string_view kSeparators = "' -.";
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (kSeparators.find(name[i]) != std::string_view::npos) name[i + 1] = UpperLetter(name[i + 1]);
  }
  return name;
}

void BuildDoorState(DoorState& state) {
  if (CompareBytes(state.GraphicsText, "1") >= 0) SetColourTexts(state);
  state.CallerName = ProperName(state.CallerName);
  FillMessages(state);
  FillSettings(state);

  std::string& helpLine = state.DoorMessages[msg::StatusHelpLine];
  WriteOver(helpLine, kModeLabelColumn, ModeLabelFor(state.DoorMessages[msg::GraphicsText]));
  state.MultitaskerLabel = MultitaskerLabelFor(DetectMultitasker(state.platform->multitasker));
  WriteOver(helpLine, kMultitaskerLabelColumn, state.MultitaskerLabel);
}

}  // namespace novra
