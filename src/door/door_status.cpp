#include <algorithm>
#include <string>

#include "door/door_services.h"
#include "door_state.h"
#include "text/number_text.h"

namespace novra {

namespace {

constexpr int kStatusRow = 25;
constexpr int kTimeColumn = 72;

std::uint8_t StatusAttribute(const DoorState& state) {
  return static_cast<std::uint8_t>(state.door.Settings[slot::StatusAttribute]);
}

// Status texts stop at the end of their row: a long name or link text is cut
// instead of running on into the next row or off the screen.
void WriteOnRow(DoorState& state, std::string_view text, int row, int column) {
  if (row < 1 || row > kScreenRows) return;
  column = std::max(column, 1);
  if (column > kScreenColumns) return;
  const auto room = static_cast<std::size_t>(kScreenColumns - column + 1);
  ConsoleWriteAt(state.console, text.substr(0, room), row, column, StatusAttribute(state));
}

// Whether the row still holds the text from the column on (as much of it as
// the row has room for), in the status attribute: nothing else (a redraw, a
// notice) has written over it.
bool RowShows(const DoorState& state, std::string_view text, int row, int column) {
  if (text.empty() || row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    return false;
  }
  text = text.substr(0, static_cast<std::size_t>(kScreenColumns - column + 1));
  return ScreenShows(state.console.screen, text, row, column, StatusAttribute(state));
}

void WriteTimeField(DoorState& state, std::int32_t remaining) {
  auto& door = state.door;
  const std::int32_t minutes = remaining / 60 + 1;
  if (minutes == door.ShownMinutes &&
      RowShows(state, door.ShownTimeField, kStatusRow, kTimeColumn)) {
    return;
  }
  door.ShownTimeField = NumberText(minutes) + door.Messages[msg::MinutesSuffix];
  door.ShownMinutes = minutes;
  WriteOnRow(state, door.ShownTimeField, kStatusRow, kTimeColumn);
}

}  // namespace

void DoorStatusUpdate(DoorState& state, StatusUpdate mode) {
  const auto& settings = state.door.Settings;
  const auto& messages = state.door.Messages;
  if (mode == StatusUpdate::AllRows) {
    if (settings[slot::StatusLineOn] == 0) return;
    DoorStatusClear(state);
    WriteOnRow(state, messages[msg::CallerName], kStatusRow, 2);
    WriteOnRow(state,
               state.door.LocalMode != 0 ? messages[msg::LocalModeLabel] : messages[msg::BaudLine],
               kStatusRow, settings[slot::ConnectColumn]);
    if (state.door.LastTextRow < 24) {
      WriteOnRow(state, messages[msg::StatusHelpLine], state.door.LastTextRow + 1, 1);
    }
  }

  // A few milliseconds late at most: the status shows minutes and the
  // limit is kept to the second.
  const std::int32_t remaining = DoorRemainingSecondsAt(state, DoorRecentClock(state));
  if (settings[slot::StatusLineOn] != 0) {
    if (settings[slot::ClockRunning] != 1) {
      WriteOnRow(state, messages[msg::StatusPaused], kStatusRow, kTimeColumn);
    } else {
      WriteTimeField(state, remaining);
    }
  }
  DoorTimeCheck(state, remaining);
}

void DoorStatusClear(DoorState& state) {
  if (state.door.Settings[slot::StatusLineOn] == 0) return;
  const std::string blanks(kScreenColumns, ' ');
  for (int row = state.door.LastTextRow + 1; row <= kScreenRows; ++row) {
    WriteOnRow(state, blanks, row, 1);
  }
}

void DoorStatusMessage(DoorState& state, std::string_view text) {
  WriteOnRow(state, std::string(kScreenColumns, ' '), kStatusRow, 1);
  const int column = (kScreenColumns - static_cast<int>(text.size())) / 2;
  WriteOnRow(state, text, kStatusRow, std::max(column, 1));
  // The notices of a call's end are shown as they come, even where the
  // next step replaces them at once.
  ConsoleFlush(state.console);
}

}  // namespace novra
