#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "listings/listing_state.h"

namespace novra {

struct DoorState;

// The fields of one SUSERS.BBS record that the door reads.
struct UserRecordView {
  std::string_view name;       // the first NameLength characters (at most 36)
  std::string_view birthDate;  // the 8 characters MM-DD-YY
  std::string_view MonthText() const { return birthDate.substr(0, 2); }
  std::string_view DayText() const { return birthDate.substr(3, 2); }
  std::string_view YearText() const { return birthDate.substr(6, 2); }
};

inline constexpr int kUserRecordSize = 684;

// The program's version number; VersionText is "v" and this.
inline constexpr std::string_view kVersionNumber = "4.2";

// The program's own texts: ProgramName, VersionText, AuthorName and the
// twelve MonthNames.
void SetProgramTexts(DoorState& state);

// User base. The record count of a file length: length / 684 rounded to the
// nearest whole number, a half to the even neighbour.
std::int64_t UserRecordCount(std::int64_t fileLength);
std::int16_t CountUsers(DoorState& state);
void ForEachUser(DoorState& state, const std::function<void(const UserRecordView&)>& visitor);

// Screen furniture.
void ShowScreenHeader(DoorState& state);
void DrawFrames(DoorState& state);
void ClearListArea(DoorState& state);

// The screens. Each returns the screen that comes next, so that the dialogue
// is one loop and never grows the stack.
enum class NextScreen { MonthListingToday, MonthListingSelected, MainMenu, Statistics };
NextScreen ShowMonthListing(DoorState& state, bool fromToday);
NextScreen MainMenu(DoorState& state);
NextScreen ShowStatistics(DoorState& state);

// Runs the dialogue from this month's listing until the call ends.
[[noreturn]] void RunDialogue(DoorState& state);

}  // namespace novra
