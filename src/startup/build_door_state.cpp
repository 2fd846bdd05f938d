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
  m[1] = s.AnsiReset + formFeed + crlf + crlf + s.AnsiBold + "Sysop Chat Mode Entered...";
  m[2] = "\xfe ESC to End Chat Mode" + crlf;
  m[3] = crlf + "Hello " + s.CallerName + ", this is the Sysop." + crlf;
  m[4] = s.AnsiCyan;
  m[5] = s.AnsiMagenta;
  m[6] = s.AnsiGreen + crlf + crlf + "Sysop Chat Mode Ended.  Type the letter  R." + crlf;
  m[7] = s.AnsiRed + crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.";
  m[8] = s.AnsiRed + crlf + "**** User inactivity timeout, Hanging Up..." + s.AnsiReset;
  m[9] = "ERROR: ";
  m[10] = s.AnsiReset + formFeed + "Press S to Stop or P to Pause" + crlf;
  m[11] = s.AnsiReset + formFeed + "Press P to Pause" + crlf;
  m[12] = "P";
  m[13] = "S";
  m[14] = " Hanging Up...";
  m[15] = "No Carrier, Communication Lost.";
  m[16] = crlf + crlf + "Data file not found." + crlf;
  m[17] = "  Returning to BBS...";
  m[18] = "Exceeded  ";
  m[19] =
      s.AnsiRed + crlf + crlf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf;
  m[20] = s.AnsiBold + s.AnsiGreen + "More " + s.AnsiYellow + "Y" + s.AnsiGreen + "/" +
          s.AnsiYellow + "N" + s.AnsiGreen + " ? ";
  m[21] = "Y";
  m[22] = "N";
  m[23] = s.AnsiReset + std::string(12, '\b');
  m[24] = std::string(kStatusHelp);
  m[24].resize(kStatusHelpWidth, ' ');
  m[25] = " Paused   ";
  m[26] = crlf + s.AnsiRed + "The Sysop has shelled to DOS...";
  m[27] = s.AnsiReset + "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door";
  m[28] = s.AnsiBold + s.AnsiGreen + crlf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  m[29] = s.AnsiRed + crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf;
  m[30] = s.CallerName;
  m[31] = s.CallerLocation;
  m[32] = s.BaudLine;
  m[33] = s.ComPortText;
  m[34] = s.GraphicsText;
  m[35] = s.MinutesLeftText;
  m[36] = "Local Mode";
  m[37] = " min. ";
}

void FillSettings(DoorState& s) {
  constexpr int kStatusForeground = 11;
  constexpr int kStatusBackground = 1;
  constexpr auto statusAttribute =
      static_cast<std::int16_t>(16 * kStatusBackground + kStatusForeground);
  s.DoorSettings = DoorSettingTable{0,   55, 15, 120, 18, 72, 23, 1, statusAttribute, 1, 0, 5, 1,
                                    120, 1,  0,  1,   1,  42, 1,  1};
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
