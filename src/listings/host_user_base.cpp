#include "listings/host_user_base.h"

#include <algorithm>

#include "console/cp437.h"
#include "text/ascii_case.h"
#include "text/text_value.h"

namespace novra {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

int LeadingNumber(std::string_view& text) {
  int value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) {
    if (digits == 8) return -1;
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return -1;
  text.remove_prefix(digits);
  return value;
}

void StoreName(std::string_view name, HostUser& user) {
  user.name.assign(name.substr(0, std::min(name.size(), kUserNameSize)));
}

std::string_view ChosenName(std::string_view alias, std::string_view realName,
                            const HostUserOptions& options) {
  // A host may keep no real name; the alias is then the only name there is.
  if (options.name == UserNameChoice::RealName && !realName.empty()) return realName;
  return alias;
}

int DaysInMonth(int month) {
  static constexpr std::array<int, 13> kDays = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[static_cast<std::size_t>(month)];
}

std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const int shiftedMonth = month > 2 ? month - 3 : month + 9;
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  // Over some two million years around today, in 32 bits without a
  // division but by constants, as a pass turns a day number per user
  // (Neri and Schneider's form of the rule below).
  constexpr std::uint32_t kEras = 82;
  constexpr std::uint32_t kShift = 719468 + 146097 * kEras;
  if (days >= -static_cast<std::int64_t>(kShift) && days < (1 << 30) - kShift) {
    const auto n = static_cast<std::uint32_t>(days + kShift);
    const std::uint32_t n1 = 4 * n + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t n2 = (n1 % 146097) | 3;
    const std::uint64_t p2 = std::uint64_t{2939745} * n2;
    const auto yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;
    const std::uint32_t n3 = 2141 * dayOfYear + 197913;
    const std::uint32_t month = n3 >> 16;
    const std::uint32_t day = (n3 & 0xFFFF) / 2141;
    // The year ran from March: January and February are the next one's.
    const bool early = dayOfYear >= 306;
    return {static_cast<std::int64_t>(100 * century + yearOfCentury) - 400 * kEras + (early ? 1 : 0),
            static_cast<int>(early ? month - 12 : month), static_cast<int>(day + 1)};
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

namespace {

bool ExpectChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Exactly `digits` digits.
bool FixedNumber(std::string_view& text, std::size_t digits, int& value) {
  if (text.size() < digits) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(digits);
  return true;
}

// The root section of an INI text: the value of `key`, if set there.
std::optional<std::string_view> RootValue(std::string_view ini, std::string_view key) {
  while (!ini.empty()) {
    const std::size_t end = std::min(ini.find('\n'), ini.size());
    std::string_view line = TrimBlanks(ini.substr(0, end));
    ini.remove_prefix(std::min(end + 1, ini.size()));
    if (!line.empty() && line.front() == '[') return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualIgnoringAsciiCase(TrimBlanks(line.substr(0, equals)), key)) {
      return TrimBlanks(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// A C-style unsigned number: 0x.. hexadecimal, 0.. octal, else decimal.
std::optional<std::uint64_t> IniNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && LowerAscii(text[1]) == 'x') {
    std::size_t used = 0;
    const std::uint64_t value = HexNumberValue(text.substr(2), &used);
    if (used == 0) return std::nullopt;
    return value;
  }
  if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  std::size_t used = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    ++used;
  }
  if (used == 0 && base != 8) return std::nullopt;
  return value;
}

}  // namespace

BirthDateText BlankBirthDate() {
  BirthDateText text;
  text.fill(' ');
  return text;
}

BirthDateText BirthDateOf(int year, int month, int day) {
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month)) {
    return BlankBirthDate();
  }
  const int parts[3] = {month, day, year % 100};
  BirthDateText date;
  for (std::size_t i = 0; i < 3; ++i) {
    date[i * 3] = static_cast<char>('0' + parts[i] / 10);
    date[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
    if (i < 2) date[i * 3 + 2] = '-';
  }
  return date;
}

namespace {

// Three numbers in the order the system sets, unless a number that cannot be
// a month or a day settles it (the host's own reading).
BirthDateText OrderedBirthDate(int first, int second, int third, DateOrder order) {
  if (first > 31) {
    order = DateOrder::YearFirst;
  } else if (first > 12) {
    order = DateOrder::DayFirst;
  } else if (second > 12) {
    order = DateOrder::MonthFirst;
  }
  switch (order) {
    case DateOrder::YearFirst:
      return BirthDateOf(first, second, third);
    case DateOrder::DayFirst:
      return BirthDateOf(third, second, first);
    case DateOrder::MonthFirst:
      break;
  }
  return BirthDateOf(third, first, second);
}

int TwoDigits(char tens, char ones) {
  return (tens - '0') * 10 + (ones - '0');
}

}  // namespace

BirthDateText SynchronetBirthDate(std::string_view text, DateOrder order) {
  text = TrimBlanks(text);
  // The common form, 12/26/58, read straight: it is what the general reading
  // below makes of it.
  if (text.size() == 8 && IsDigit(text[0]) && IsDigit(text[1]) && !IsDigit(text[2]) &&
      IsDigit(text[3]) && IsDigit(text[4]) && !IsDigit(text[5]) && IsDigit(text[6]) &&
      IsDigit(text[7])) {
    return OrderedBirthDate(TwoDigits(text[0], text[1]), TwoDigits(text[3], text[4]),
                            TwoDigits(text[6], text[7]), order);
  }
  if (text.size() == 8 && std::all_of(text.begin(), text.end(), IsDigit)) {
    // CCYYMMDD, user.tab's own form: its digits are the date's text.
    const int month = TwoDigits(text[4], text[5]);
    const int day = TwoDigits(text[6], text[7]);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month)) return BlankBirthDate();
    return BirthDateText{text[4], text[5], '-', text[6], text[7], '-', text[2], text[3]};
  }
  std::string_view rest = text;
  const int first = LeadingNumber(rest);
  if (first < 0 || rest.empty() || IsDigit(rest.front())) return BlankBirthDate();
  rest.remove_prefix(1);
  const int second = LeadingNumber(rest);
  if (second >= 0 && rest.empty()) {
    // No day (01/85): Synchronet's own birthday list and greeting take the
    // first of the month, the year first only when the first number cannot
    // be a month or the system writes years first.
    const bool yearFirst = first > 12 || (order == DateOrder::YearFirst && second <= 12);
    return yearFirst ? BirthDateOf(first, second, 1) : BirthDateOf(second, first, 1);
  }
  if (second < 0 || rest.empty() || IsDigit(rest.front())) return BlankBirthDate();
  rest.remove_prefix(1);
  const int third = LeadingNumber(rest);
  if (third < 0 || !TrimBlanks(rest).empty()) return BlankBirthDate();
  return OrderedBirthDate(first, second, third, order);
}

BirthDateText EnigmaBirthDate(std::string_view text, Clock& clock) {
  text = TrimBlanks(text);
  int year = 0;
  int month = 0;
  int day = 0;
  if (!FixedNumber(text, 4, year) || !ExpectChar(text, '-') || !FixedNumber(text, 2, month) ||
      !ExpectChar(text, '-') || !FixedNumber(text, 2, day)) {
    return BlankBirthDate();
  }
  if (BirthDateOf(year, month, day) == BlankBirthDate()) return BlankBirthDate();
  if (text.empty()) return BirthDateOf(year, month, day);
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!(ExpectChar(text, 'T') || ExpectChar(text, ' ')) || !FixedNumber(text, 2, hour) ||
      !ExpectChar(text, ':') || !FixedNumber(text, 2, minute)) {
    return BlankBirthDate();
  }
  if (ExpectChar(text, ':') && !FixedNumber(text, 2, second)) return BlankBirthDate();
  if (ExpectChar(text, '.')) {
    while (!text.empty() && IsDigit(text.front())) text.remove_prefix(1);
  }
  if (hour > 23 || minute > 59 || second > 60) return BlankBirthDate();
  // Without an offset the time is the host's own local time.
  if (text.empty()) return BirthDateOf(year, month, day);
  int offsetMinutes = 0;
  if (ExpectChar(text, 'Z') || ExpectChar(text, 'z')) {
    offsetMinutes = 0;
  } else {
    const bool negative = !text.empty() && text.front() == '-';
    if (!(ExpectChar(text, '+') || ExpectChar(text, '-'))) return BlankBirthDate();
    int offsetHours = 0;
    int offsetRest = 0;
    if (!FixedNumber(text, 2, offsetHours)) return BlankBirthDate();
    ExpectChar(text, ':');
    if (!text.empty() && !FixedNumber(text, 2, offsetRest)) return BlankBirthDate();
    if (offsetHours > 23 || offsetRest > 59) return BlankBirthDate();
    offsetMinutes = (offsetHours * 60 + offsetRest) * (negative ? -1 : 1);
  }
  if (!text.empty()) return BlankBirthDate();
  const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600LL +
                               minute * 60LL + second - offsetMinutes * 60LL;
  const LocalDateTime local = clock.LocalTimeAt(seconds);
  return BirthDateOf(local.year, local.month, local.day);
}

std::optional<DateOrder> SynchronetDateOrder(std::string_view mainIni) {
  if (const auto format = RootValue(mainIni, "date_fmt")) {
    switch (IniNumber(*format).value_or(99)) {
      case 0:
        return DateOrder::MonthFirst;
      case 1:
        return DateOrder::DayFirst;
      case 2:
        return DateOrder::YearFirst;
      default:
        break;
    }
  }
  if (const auto settings = RootValue(mainIni, "settings")) {
    if (const auto bits = IniNumber(*settings)) {
      constexpr std::uint64_t kEuropeanDate = 1u << 17;
      return (*bits & kEuropeanDate) ? DateOrder::DayFirst : DateOrder::MonthFirst;
    }
  }
  return std::nullopt;
}

std::optional<UserNameChoice> UserNameChoiceFrom(std::string_view value) {
  if (EqualIgnoringAsciiCase(value, "alias")) return UserNameChoice::Alias;
  if (EqualIgnoringAsciiCase(value, "real")) return UserNameChoice::RealName;
  return std::nullopt;
}

std::optional<DateOrder> DateOrderFrom(std::string_view value) {
  if (EqualIgnoringAsciiCase(value, "MDY")) return DateOrder::MonthFirst;
  if (EqualIgnoringAsciiCase(value, "DMY")) return DateOrder::DayFirst;
  if (EqualIgnoringAsciiCase(value, "YMD")) return DateOrder::YearFirst;
  return std::nullopt;
}

std::string Utf8ToCp437(std::string_view text) {
  // Most names are ASCII, the same in both.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  Utf8Decoder decoder;
  for (const char c : text) {
    // Bad bytes stay as they are: a name written in another set keeps its
    // letters.
    const std::optional<char32_t> character =
        DecodeUtf8(decoder, static_cast<std::uint8_t>(c), &out);
    if (!character) continue;
    if (*character < 0x80) {
      out += static_cast<char>(*character);
    } else {
      const int byte = Cp437UpperByteFor(*character);
      out += byte >= 0 ? static_cast<char>(byte) : '?';
    }
  }
  FinishUtf8(decoder, &out);
  return out;
}

}  // namespace novra
