#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The most of a name that a record keeps and the listings show.
inline constexpr std::size_t kUserNameSize = 36;
// The columns a month listing gives a name (a longer one pushes the rest
// of its row along).
inline constexpr int kListedNameColumns = 20;

// One block of a pass over the user base, in file order: SUSERS.BBS records
// as read (a record's view is made when asked, and the birth date alone,
// which every screen tests, touches nothing else), or the views a host's
// reader made. Lasts until the visitor returns.
class UserRecordBlock {
 public:
  UserRecordBlock(const char* records, std::size_t count) : records_(records), count_(count) {}
  explicit UserRecordBlock(std::span<const UserRecordView> views)
      : views_(views.data()), count_(views.size()) {}
  // Views whose names are made only when a record's view is asked for: a
  // pass tests every date but shows few names.
  using NameOf = std::function<std::string_view(std::size_t)>;
  UserRecordBlock(std::span<const UserRecordView> views, const NameOf& nameOf)
      : views_(views.data()), nameOf_(&nameOf), count_(views.size()) {}

  std::size_t size() const { return count_; }
  std::string_view BirthDate(std::size_t k) const {
    if (views_ != nullptr) return views_[k].birthDate;
    return std::string_view(Record(k) + kBirthDateOffset, kBirthDateSize);
  }
  // Asks for the birth date of a record ahead of a loop that tests them in
  // turn: the bytes a read has just copied are often no longer in the cache,
  // and a plain loop would wait for each record's date by itself.
  void PrefetchBirthDateAhead(std::size_t k) const {
    constexpr std::size_t kAhead = 16;
    if (views_ == nullptr && k + kAhead < count_) {
      __builtin_prefetch(Record(k + kAhead) + kBirthDateOffset);
    }
  }
  UserRecordView operator[](std::size_t k) const {
    if (nameOf_ != nullptr) return UserRecordView{(*nameOf_)(k), views_[k].birthDate};
    if (views_ != nullptr) return views_[k];
    const char* record = Record(k);
    const auto nameLength = static_cast<unsigned char>(record[kNameLengthOffset]);
    return UserRecordView{
        std::string_view(record + kNameOffset, std::min<std::size_t>(nameLength, kNameSize)),
        BirthDate(k)};
  }

 private:
  // The record's layout: a length byte, 36 name bytes, MM-DD-YY; the rest
  // is not read.
  static constexpr std::size_t kNameLengthOffset = 0;
  static constexpr std::size_t kNameOffset = 1;
  static constexpr std::size_t kNameSize = kUserNameSize;
  static constexpr std::size_t kBirthDateOffset = 37;
  static constexpr std::size_t kBirthDateSize = 8;

  const char* Record(std::size_t k) const { return records_ + k * kUserRecordSize; }

  const char* records_ = nullptr;
  const UserRecordView* views_ = nullptr;
  const NameOf* nameOf_ = nullptr;
  std::size_t count_ = 0;
};

// The program's version number; VersionText is "v" and this.
inline constexpr std::string_view kVersionNumber = "4.2";

// The program's own texts: ProgramName, VersionText, AuthorName and the
// twelve MonthNames.
void SetProgramTexts(DoorState& state);

// User base. The record count of a file length: length / 684 rounded to the
// nearest whole number, a half to the even neighbour.
std::int64_t UserRecordCount(std::int64_t fileLength);
// Finds the user base the run reads and its reader (SUSERS.BBS, or the
// host's base NOVRA_USER_BASE names); the passes below find it themselves
// when nothing has. A base that cannot be read or is of no known kind
// throws its DoorError.
void OpenUserBase(DoorState& state);
std::int16_t CountUsers(DoorState& state);
// The count of a base that only a pass can count, made once, by the pass the
// screens then share.
void CountUsersByPass(DoorState& state);
// One pass over the base, a block of records at a time: one call per read
// instead of one per record, so that a screen's test of each record is a
// plain loop.
using UserBlockVisitor = std::function<void(const UserRecordBlock&)>;
void ForEachUser(DoorState& state, const UserBlockVisitor& visitor);

// The users of one birth month (its two-digit text) in file order: the
// first kMonthMatchLimit of them and, when there are more, the last; the
// month listing shows these. The bytes are the records' own.
struct MonthMatch {
  std::string name;
  std::string day;  // the two day characters of the birth date
};
inline constexpr std::size_t kMonthMatchLimit = 130;
struct MonthMatches {
  std::vector<MonthMatch> first;
  std::optional<MonthMatch> last;
};
MonthMatches GatherMonthMatches(DoorState& state, std::string_view month);

// Screen furniture.
void ShowScreenHeader(DoorState& state);
// The frames a graphics screen draws around its parts; DrawFrames draws
// those asked for and leaves the cursor on row 23.
struct ListingFrames {
  bool title = false;
  bool separator = false;
  bool statistics = false;
};
void DrawFrames(DoorState& state, ListingFrames frames);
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
