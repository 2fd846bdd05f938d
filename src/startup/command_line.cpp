#include <cstdint>
#include <string>
#include <string_view>

#include "door_state.h"
#include "errors/door_error.h"
#include "platform/dos_services.h"
#include "startup/startup.h"
#include "text/ascii_case.h"
#include "text/text_value.h"

namespace novra {

namespace {

constexpr std::string_view kHandshakeComplaint = " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * ";
constexpr std::string_view kInterruptComplaint = " * INVALID INTERRUPT COMMAND LINE ARGUEMENT * ";
constexpr std::string_view kPathComplaint =
    " * YOU MUST USE THE   /PTH   COMMAND LINE ARGUEMENT * ";

[[noreturn]] void EndWithComplaint(DoorState& state, std::string_view text) {
  ShowStartupComplaint(state, text);
  ErrorPause(state);
  throw EndProgram{};
}

// The numeric value of up to `length` characters right after the first
// occurrence of `option`, or nothing when the option does not occur.
bool OptionValue(std::string_view text, std::string_view option, std::size_t length,
                 std::int32_t& value) {
  const std::size_t at = text.find(option);
  if (at == std::string_view::npos) return false;
  value = WholeNumericValue(text.substr(at + option.size(), length));
  return true;
}

double SecondOfDay(const LocalDateTime& time) {
  return (time.hour * 60.0 + time.minute) * 60.0 + time.second + time.microsecond / 1e6;
}

}  // namespace

std::string CommandTextFromTail(std::string_view commandTail) {
  std::size_t start = 0;
  while (start < commandTail.size() && commandTail[start] == ' ') ++start;
  std::string text(commandTail.substr(start));
  for (char& c : text) c = UpperAscii(c);
  return text;
}

void ParseCommandLine(DoorState& state, std::string_view commandText) {
  if (commandText.find('/') == std::string_view::npos) {
    state.CommSelect = 0;
    state.Handshake = 2;
    state.Irq = 0;
    state.DropFilePath = std::string(commandText);
    return;
  }

  state.CommSelect = 1;
  // Options mean the serial device, never a caller on standard input and
  // output: a terminal there is the sysop's. Options without the drop file
  // may be a host's command line cut short, with the caller right there.
  const bool pathGiven = commandText.find(kDropFileOption) != std::string_view::npos;
  const bool localAllowed = pathGiven || LocalModeAllowed(state);
  if (localAllowed) LocalTakeStandardStreams(state.console);

  std::int32_t value = 0;
  if (OptionValue(commandText, kHandshakeOption, 1, value)) {
    if (value < 0 || value > 3) EndWithComplaint(state, kHandshakeComplaint);
    state.Handshake = static_cast<std::int16_t>(value);
  } else {
    state.Handshake = 2;
  }

  if (OptionValue(commandText, kInterruptOption, 2, value)) {
    if (value < 0 || value > 15) EndWithComplaint(state, kInterruptComplaint);
    state.Irq = static_cast<std::int16_t>(value);
  } else {
    state.Irq = 0;
  }

  const std::size_t at = commandText.find(kDropFileOption);
  if (at == std::string_view::npos) {
    ShowStartupComplaint(state, kPathComplaint);
    if (localAllowed) ErrorPause(state);
    state.DropFilePath.clear();
    return;
  }
  const std::string_view rest = commandText.substr(at + kDropFileOption.size());
  const std::size_t stop = rest.find('.');
  // Without a full stop only the first three characters stay.
  const std::size_t keep = (stop == std::string_view::npos ? 0 : stop + 1) + 3;
  state.DropFilePath = std::string(rest.substr(0, keep));
}

void ErrorPause(DoorState& state) {
  constexpr double kSecondsPerDay = 86400.0;
  constexpr double kPauseSeconds = 4.0;
  // A clock that jumps backwards (a changed time zone, say) must not hold
  // the door: the pause gives up after this many ticks whatever the clock says.
  constexpr int kMostTicks = 6 * 19;

  Clock& clock = state.platform->clock;
  const double start = RoundHalfEven(SecondOfDay(clock.Now()));
  for (int ticks = 0; ticks < kMostTicks; ++ticks) {
    double elapsed = SecondOfDay(clock.Now()) - start;
    // The time of day starts again at 0 at midnight.
    if (elapsed < -kSecondsPerDay / 2) elapsed += kSecondsPerDay;
    if (elapsed > kPauseSeconds) return;
    TickDelay(state.console, 1);
  }
}

}  // namespace novra
