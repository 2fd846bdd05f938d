/*
 * Checks the texts and settings that BuildDoorState puts into a DoorState, and the capitalisation
 * done by ProperName. The fixture connects a fresh state to a fake platform over a temporary
 * folder. A test then fills the caller's fields, either directly or by letting ReadDropFile do it,
 * calls BuildDoorState and compares what the state holds. The fields have to be filled before the
 * build, because the messages and colour texts are made from them. The expected messages are
 * spelled out here and not taken from the code under test, so a changed byte shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "door_state.h"
#include "startup/program_flow.h"
#include "startup/startup.h"
#include "support/door_run.h"

namespace novra {
namespace {

using testing::FakePlatform;
using testing::TempDir;

const std::string kHelp = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";

// The status help line: the 48 characters of help, 17 blanks, the mode
// label's seven columns, a blank, the multitasker's six and a blank.
std::string HelpLine(const std::string& mode, const std::string& multitasker) {
  // The widths add up to 48 + 17 + 7 + 1 + 6 + 1 = 80, one screen row. That holds only if callers
  // pass both labels already padded: " (ANSI)" has a leading blank to make seven columns, " (DOS)"
  // one to make six.
  return kHelp + std::string(17, ' ') + mode + " " + multitasker + " ";
}

// One kind of caller: the graphics text from the drop file, with the colours and the status line
// that must follow from it.
struct Caller {
  // Kept as text and not as a number, because values such as " 1", "10" and an empty string are
  // cases of their own.
  std::string graphics;
  bool colours;
  std::string helpLine;
};

// Messages 1 to 37 as the door sends them, written out in full.
std::vector<std::string> ExpectedMessages(bool colours, const std::string& graphics,
                                          const std::string& helpLine) {
  // Without colours each sequence becomes an empty string, so one list serves both kinds of
  // caller: reset + "\x0c" is then just the form feed.
  auto c = [colours](const char* sequence) { return colours ? std::string(sequence) : ""; };
  const std::string reset = c("\x1b[0m"), bold = c("\x1b[1m"), red = c("\x1b[31m"),
                    green = c("\x1b[32m"), yellow = c("\x1b[33m"), magenta = c("\x1b[35m"),
                    cyan = c("\x1b[36m");
  // The position in this list is the message number, so an entry added or dropped in the middle
  // shifts the number of those after it.
  return {
      "",  // index 0 is not used
      reset + "\x0c\r\n\r\n" + bold + "Sysop Chat Mode Entered...",
      "\xfe ESC to End Chat Mode\r\n",
      "\r\nHello Jane O'Brien-Smith, this is the Sysop.\r\n",
      cyan,
      magenta,
      green + "\r\n\r\nSysop Chat Mode Ended.  Type the letter  R.\r\n",
      red + "\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.",
      red + "\r\n**** User inactivity timeout, Hanging Up..." + reset,
      "ERROR: ",
      reset + "\x0cPress S to Stop or P to Pause\r\n",
      reset + "\x0cPress P to Pause\r\n",
      "P",
      "S",
      " Hanging Up...",
      "No Carrier, Communication Lost.",
      "\r\n\r\nData file not found.\r\n",
      "  Returning to BBS...",
      "Exceeded  ",
      red + "\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n",
      bold + green + "More " + yellow + "Y" + green + "/" + yellow + "N" + green + " ? ",
      "Y",
      "N",
      reset + "\b\b\b\b\b\b\b\b\b\b\b\b",
      helpLine,
      " Paused   ",
      "\r\n" + red + "The Sysop has shelled to DOS...",
      reset + "Sysop DOS Shell Function:\r\n\r\nType EXIT to return to door",
      bold + green + "\r\nThe Sysop has Returned from DOS, Thanks for Waiting!",
      red + "\r\n**** Warning: Less than 2 minutes remaining this call.\r\n",
      "Jane O'Brien-Smith",
      "",
      "2400 BAUD,N,8,1",
      "1",
      graphics,
      "45",
      "Local Mode",
      " min. ",
  };
}

// Gives each test its own folder, fake platform and state, already connected, so that no test sees
// the fields another one left.
class BuildDoorStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ConnectPlatform(*state, fake.platform); }

  // The fields as a drop file leaves them.
  void FromDropFile(const std::string& graphics) {
    // In capitals on purpose: the expected messages hold "Jane O'Brien-Smith", so the build must
    // change the case. Since it writes the result back to CallerName, a test that builds again
    // calls this function first.
    state->CallerName = "JANE O'BRIEN-SMITH";
    state->BaudLine = "2400 BAUD,N,8,1";
    state->ComPortText = "1";
    state->GraphicsText = graphics;
    state->MinutesLeftText = "45";
  }

  // The folder is declared before the platform because the platform is constructed from its path.
  // Destruction runs in reverse order, so the folder outlives both of the others.
  TempDir dir;
  FakePlatform fake{dir.Path()};
  std::unique_ptr<DoorState> state = std::make_unique<DoorState>();
};

// Runs the same checks once for each Caller listed at the instantiation below.
class CallerKinds : public BuildDoorStateTest, public ::testing::WithParamInterface<Caller> {};

TEST_P(CallerKinds, MessagesAndSettingsByteForByte) {
  const Caller& caller = GetParam();
  FromDropFile(caller.graphics);
  BuildDoorState(*state);

  const std::vector<std::string> expected =
      ExpectedMessages(caller.colours, caller.graphics, caller.helpLine);
  // The list holds 38 entries, 0 to 37, so msg::Count may not grow without a new line in
  // ExpectedMessages.
  for (int n = 1; n <= msg::Count; ++n) {
    EXPECT_EQ(state->DoorMessages[n], expected[n]) << "message " << n;
  }
  EXPECT_EQ(state->DoorMessages[msg::StatusHelpLine].size(), 80u);

  // Each value stands beside its slot's name, so the order of the rows does not matter.
  const std::pair<int, std::int16_t> settings[] = {{slot::HangupTicks, 55},
                                                   {slot::Unread2, 15},
                                                   {slot::IdleTimeoutSeconds, 120},
                                                   {slot::CarrierLossTicks, 18},
                                                   {slot::Unread5, 72},
                                                   {slot::LastTextRow, 23},
                                                   {slot::CarrierCheck, 1},
                                                   {slot::StatusAttribute, 27},
                                                   {slot::ClockRunning, 1},
                                                   {slot::Unread10, 0},
                                                   {slot::ShellRow, 5},
                                                   {slot::AllowSysopExit, 1},
                                                   {slot::TimeWarningSeconds, 120},
                                                   {slot::AllowTimeAdjust, 1},
                                                   {slot::ShellDone, 0},
                                                   {slot::ChatActive, 1},
                                                   {slot::StatusLineOn, 1},
                                                   {slot::ConnectColumn, 42},
                                                   {slot::LocalAvatar, 1},
                                                   {slot::ReleaseTimeSlices, 1}};
  // A slot added to the door without a row here fails at this point, before the values are
  // compared.
  ASSERT_EQ(std::size(settings), static_cast<std::size_t>(slot::Count));
  for (const auto& [number, value] : settings) {
    EXPECT_EQ(state->DoorSettings[number], value) << "slot " << number;
  }
  // Light cyan on blue.
  EXPECT_EQ(state->DoorSettings[slot::StatusAttribute], 16 * 1 + 11);
  // The corrected name is stored in the state as well as in the messages.
  EXPECT_EQ(state->CallerName, "Jane O'Brien-Smith");
  EXPECT_EQ(state->MultitaskerLabel, " (DOS)");

  // Paired by position with the sequences below: the two lists must keep the same order and
  // length.
  const std::vector<std::string> colourTexts = {
      state->AnsiReset, state->AnsiBlink,  state->AnsiBold,  state->AnsiRed,
      state->AnsiGreen, state->AnsiYellow, state->AnsiBlue,  state->AnsiMagenta,
      state->AnsiCyan,  state->AnsiWhite,  state->AnsiOnBlue};
  const std::vector<std::string> sequences = {"\x1b[0m",  "\x1b[5m",  "\x1b[1m",  "\x1b[31m",
                                              "\x1b[32m", "\x1b[33m", "\x1b[34m", "\x1b[35m",
                                              "\x1b[36m", "\x1b[37m", "\x1b[44m"};
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    EXPECT_EQ(colourTexts[i], caller.colours ? sequences[i] : "") << "colour text " << i;
  }
}

// Colours and label are decided separately. "10" gets colours, being at least "1", but no label,
// being neither "1" nor as high as "2". Where there is no label, seven blanks hold its place, so
// the multitasker's label does not move.
INSTANTIATE_TEST_SUITE_P(Modes, CallerKinds,
                         ::testing::Values(Caller{"0", false, HelpLine("(ASCII)", " (DOS)")},
                                           Caller{"1", true, HelpLine(" (ANSI)", " (DOS)")},
                                           Caller{"2", true, HelpLine("  (AVT)", " (DOS)")},
                                           // Texts compare byte by byte: "10" is at least "1" but
                                           // below "2"; " 1" is below "1".
                                           Caller{"10", true, HelpLine("       ", " (DOS)")},
                                           Caller{" 1", false, HelpLine("       ", " (DOS)")},
                                           Caller{"", false, HelpLine("       ", " (DOS)")},
                                           Caller{"9", true, HelpLine("  (AVT)", " (DOS)")}));

// The label follows 48 + 17 + 7 + 1 = 73 characters, hence column 74. Kinds 6 and -1 lie outside 0
// to 5 and fall back to the DOS label.
TEST_F(BuildDoorStateTest, EveryMultitaskerHasItsLabelAtColumn74) {
  const std::vector<std::pair<int, std::string>> kinds = {
      {0, " (DOS)"}, {1, " (WIN)"}, {2, "  (DV)"}, {3, "(DDOS)"},
      {4, " (PCM)"}, {5, "(OS/2)"}, {6, " (DOS)"}, {-1, " (DOS)"}};
  for (const auto& [kind, label] : kinds) {
    fake.multitasker.kind = kind;
    // The state is used again in each pass, so the fields are put back to their drop file form
    // before the next build.
    FromDropFile("1");
    BuildDoorState(*state);
    EXPECT_EQ(state->MultitaskerLabel, label);
    EXPECT_EQ(state->DoorMessages[msg::StatusHelpLine], HelpLine(" (ANSI)", label))
        << "kind " << kind;
  }
}

// With an empty path ReadDropFile fills in the values of a local session, and the build then
// treats them like those of any caller.
TEST_F(BuildDoorStateTest, LocalDefaultsGiveAnAvatarSysop) {
  state->DropFilePath = "";
  ReadDropFile(*state);
  BuildDoorState(*state);
  EXPECT_EQ(state->AnsiGreen, "\x1b[32m");
  EXPECT_EQ(state->DoorMessages[msg::StatusHelpLine], HelpLine("  (AVT)", " (DOS)"));
  EXPECT_EQ(state->DoorMessages[msg::CallerName], "Unknown");
  EXPECT_EQ(state->DoorMessages[msg::CallerLocation], "Nowhere");
  EXPECT_EQ(state->DoorMessages[msg::BaudLine], "0 BAUD,N,8,1");
  EXPECT_EQ(state->DoorMessages[msg::ComPortText], "0");
  EXPECT_EQ(state->DoorMessages[msg::MinutesLeftText], "180");
}

// Elements 6 and 7 are the seventh and eighth lines, the caller's two names. With both empty a
// single blank is left, which is why the greeting shows two blanks before its comma.
TEST_F(BuildDoorStateTest, EmptyNamesBecomeOneBlank) {
  std::vector<std::string> lines = testing::SampleDropFileLines();
  lines[6] = "";
  lines[7] = "";
  dir.Write("DORINFO1.DEF", testing::DropFileText(lines));
  state->DropFilePath = "DORINFO1.DEF";
  ReadDropFile(*state);
  BuildDoorState(*state);
  EXPECT_EQ(state->CallerName, " ");
  EXPECT_EQ(state->DoorMessages[msg::CallerName], " ");
  EXPECT_EQ(state->DoorMessages[msg::MsgChatHello], "\r\nHello  , this is the Sysop.\r\n");
}

// A name written as UTF-8 here, in the code page 437 bytes the door holds.
std::string Cp437(std::string_view utf8) {
  // The decoder keeps its state from byte to byte, so one object must see the whole text.
  std::string bytes;
  Utf8Decoder decoder;
  for (const char c : utf8) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise arrive as a
    // negative number.
    const int byte = DecodeUtf8ToCp437(decoder, static_cast<std::uint8_t>(c));
    // A negative result means there is no character to store yet: of the two bytes of "É" only the
    // second yields one, 0x90.
    if (byte >= 0) bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// Blank, apostrophe, hyphen and full stop each start a new word. A digit takes the place of the
// first letter, so "1ST-2ND" becomes "1st-2nd".
TEST(ProperName, CapitalisesAfterEachSeparator) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"JOHN O'BRIEN-SMITH", "John O'Brien-Smith"},
      {"JOHN o'neil-SMITH", "John O'Neil-Smith"},
      {"mary  ann", "Mary  Ann"},
      {"j.r.r. tolkien", "J.R.R. Tolkien"},
      {"a", "A"},
      {"-x", "-X"},
      {"ab.", "Ab."},
      {" ", " "},
      {"", ""},
      {"1ST-2ND", "1st-2nd"},
      // Code page 437's letters with both cases change as ASCII letters do.
      {Cp437("ÄäSA ÖZIL"), Cp437("Ääsa Özil")},
      {Cp437("JOSÉ MÜLLER"), Cp437("José Müller")},
      {Cp437("éMILE çAÇA"), Cp437("Émile Çaça")},
      {Cp437("PEÑA-ñUÑEZ"), Cp437("Peña-Ñuñez")},
      {Cp437("ÅÆSE åæ"), Cp437("Åæse Åæ")},
      {Cp437("öZ ÄB"), Cp437("Öz Äb")},
      // Letters with one case in the code page, and signs, stay.
      {Cp437("ßâá ¢"), Cp437("ßâá ¢")},
  };
  // Checks the helper itself first: if it dropped the accented letters, both sides of a pair would
  // lack them and still agree.
  ASSERT_EQ(Cp437("JOSÉ"), "JOS\x90");
  for (const auto& [given, proper] : names) {
    // ProperName changes its argument in place, and the pairs are const, so it works on a copy.
    std::string name = given;
    EXPECT_EQ(ProperName(name), proper) << given;
    EXPECT_EQ(name, proper) << "the argument changes too";
  }
}

}  // namespace
}  // namespace novra
