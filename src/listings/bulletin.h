#pragma once

// The logon bulletin: the birthdays of today, this week or this month as a
// short screen that a host shows every caller at logon, from the same user
// base and by the same rules as the door's listing.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace novra {

class UserBaseReader;

enum class BulletinPeriod { Day, Week, Month };
enum class BulletinGraphics { Ascii, Ansi, Avatar };

// What a logon screen may hold: the text's lines and the row the cursor
// is left on after the last line end, so that nothing scrolls on a 24-row
// terminal; no line reaches the last column, where terminals differ on
// wrapping.
inline constexpr int kBulletinRows = 24;
inline constexpr int kBulletinLines = kBulletinRows - 1;
inline constexpr int kBulletinColumns = 80;

// One user listed: the name and the day of the birth date made visible, and
// the place of the birthday in the period (the day number in a month, the
// day of the week from today).
struct BulletinEntry {
  std::string name;
  std::string day;
  double place = 0;
};

// The listed users of the base born in the period that starts today (a
// week: today and the six days after it), in the order of their places,
// users of one place in the base's order. In a year without a 29th of
// February, the users born on it have their birthday on the 28th.
std::vector<BulletinEntry> GatherBulletinEntries(UserBaseReader& reader, const LocalDateTime& today,
                                                 BulletinPeriod period);

struct BulletinLook {
  BulletinPeriod period = BulletinPeriod::Day;
  BulletinGraphics graphics = BulletinGraphics::Ansi;
  std::string bbsName;  // empty: the greeting names none
};

// The bulletin's bytes in code page 437: the title, the entries three to a
// row (names cut to 19 columns), the greeting from the BBS, or one line
// when nobody is listed; colours reset at the end. More entries than fit
// end with a line that counts the rest.
std::string BulletinText(const std::vector<BulletinEntry>& entries, const LocalDateTime& today,
                         const BulletinLook& look, const std::array<std::string, 13>& monthNames);

}  // namespace novra
