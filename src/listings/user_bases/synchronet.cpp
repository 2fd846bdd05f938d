// Synchronet: data/user/user.tab (3.20 and later), lines of tab-separated
// fields padded to 1000 bytes, and data/user/user.dat (3.19 and earlier),
// 834-byte records of ETX-padded fields.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "errors/door_error.h"
#include "listings/user_bases/fixed_record_reader.h"
#include "listings/user_bases/user_base_kinds.h"
#include "platform/platform.h"
#include "text/ascii_case.h"
#include "text/text_value.h"

namespace novra {

namespace {

// Synchronet's own pointer to its ctrl directory.
constexpr std::string_view kSynchronetCtrlVariable = "SBBSCTRL";
// main.ini is a few KiB; more than this is not a Synchronet configuration.
constexpr std::size_t kMainIniLimit = 256 * 1024;

std::uint32_t HexValue(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() > 2 && text[0] == '0' && LowerAscii(text[1]) == 'x') text.remove_prefix(2);
  return static_cast<std::uint32_t>(HexNumberValue(text));
}

// The letters of user.tab's restrictions as the mask user.dat keeps.
std::uint32_t LetterMask(std::string_view letters) {
  std::uint32_t mask = 0;
  for (const char c : letters) {
    const char upper = UpperAscii(c);
    if (upper >= 'A' && upper <= 'Z') mask |= 1u << (upper - 'A');
  }
  return mask;
}

// Deleted and inactive users, guests and network nodes are not listed.
bool Listed(std::uint32_t misc, std::uint32_t restrictions) {
  return (misc & (kSynchronetDeleted | kSynchronetInactive)) == 0 &&
         (restrictions & (kSynchronetGuest | kSynchronetNetworkNode)) == 0;
}

// The fields of a user.tab line, by number, in rising order. A line has
// some 60 fields, mostly short or empty, and a pass looks at a handful: the
// tabs are counted eight bytes at a time, and only the tabs that open and
// close a wanted field are placed, each straight from its word's count.
template <std::size_t... kWanted>
std::array<std::string_view, sizeof...(kWanted)> TabFields(std::string_view line) {
  constexpr std::size_t kFields = sizeof...(kWanted);
  constexpr std::array<std::size_t, kFields> wanted{kWanted...};
  static_assert(std::adjacent_find(wanted.begin(), wanted.end(), std::greater_equal<>()) ==
                wanted.end());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // Field k lies between tab k and tab k + 1 (counting from 1); field 0
  // starts the line, and a field without its closing tab ends with it.
  constexpr std::array<std::size_t, 2 * kFields> tabsSought = [&wanted] {
    std::array<std::size_t, 2 * kFields> sought{};
    for (std::size_t k = 0; k < kFields; ++k) {
      sought[2 * k] = wanted[k];
      sought[2 * k + 1] = wanted[k] + 1;
    }
    return sought;
  }();
  constexpr std::size_t kNone = std::string_view::npos;
  std::array<std::size_t, 2 * kFields> placed;
  placed.fill(kNone);
  // The tab before the line is field 0's.
  std::size_t next = tabsSought[0] == 0 ? 1 : 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  // The top bit of each byte that is zero, and of no other.
  const auto zeroBytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x) & ~kLow7; };
  // Byte i of the word at `from`: the tabs among its bytes 0 to i. (A
  // multiply: a baseline processor has no popcount.)
  const auto tabsUpTo = [&line, &zeroBytes](std::size_t from) {
    std::uint64_t word;
    std::memcpy(&word, line.data() + from, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return (zeroBytes(word ^ (kOnes * '\t')) >> 7) * kOnes;
  };
  std::size_t tabs = 0;
  std::size_t at = 0;
  const auto place = [&](std::uint64_t upTo) {
    const auto inWord = static_cast<std::size_t>(upTo >> 56);
    for (; next < tabsSought.size() && tabsSought[next] <= tabs + inWord; ++next) {
      // The sought tab's byte is the first to count up to it.
      const std::uint64_t count = kOnes * (tabsSought[next] - tabs);
      placed[next] = at + static_cast<std::size_t>(std::countr_zero(zeroBytes(upTo ^ count))) / 8;
    }
    tabs += inWord;
    at += 8;
  };
  // Two words at a time, passed over together when the next sought tab is
  // in neither.
  while (at + 16 <= line.size() && next < tabsSought.size()) {
    const std::uint64_t first = tabsUpTo(at);
    const std::uint64_t second = tabsUpTo(at + 8);
    const auto inBoth = static_cast<std::size_t>((first >> 56) + (second >> 56));
    if (tabsSought[next] > tabs + inBoth) {
      tabs += inBoth;
      at += 16;
      continue;
    }
    place(first);
    place(second);
  }
  if (at + 8 <= line.size() && next < tabsSought.size()) place(tabsUpTo(at));
  for (; at < line.size() && next < tabsSought.size(); ++at) {
    if (line[at] != '\t') continue;
    ++tabs;
    for (; next < tabsSought.size() && tabsSought[next] == tabs; ++next) placed[next] = at;
  }
  // One field at a time at compile time, so that its number's checks fold
  // away (a loop over them stays a loop).
  const auto field = [&]<std::size_t k>() -> std::string_view {
    if (wanted[k] != 0 && placed[2 * k] == kNone) return {};
    const std::size_t start = wanted[k] == 0 ? 0 : placed[2 * k] + 1;
    const std::size_t end = placed[2 * k + 1] == kNone ? line.size() : placed[2 * k + 1];
    return line.substr(start, end - start);
  };
  return [&]<std::size_t... k>(std::index_sequence<k...>) {
    return std::array<std::string_view, kFields>{field.template operator()<k>()...};
  }
  (std::make_index_sequence<kFields>{});
}

// A user.dat field: up to its first ETX (or NUL), without trailing blanks.
std::string_view DatText(std::string_view record, RecordField field) {
  if (field.offset >= record.size()) return {};
  const std::string_view text = record.substr(field.offset, field.size);
  // One look at each byte for both ends.
  std::size_t end = 0;
  while (end < text.size() && text[end] != kDatPad && text[end] != '\0') ++end;
  return TrimBlanks(text.substr(0, end));
}

// A user.dat flag field as HexValue reads it: eight hex digits, or a field
// left empty, read straight; any other form the general way.
std::uint32_t DatHex(std::string_view record, RecordField field) {
  if (field.offset + field.size <= record.size()) {
    const std::string_view text = record.substr(field.offset, field.size);
    if (text.front() == kDatPad || text.front() == '\0') return 0;
    std::uint32_t value = 0;
    bool allDigits = true;
    for (const char c : text) {
      const int digit = HexDigit(c);
      allDigits = allDigits && digit >= 0;
      value = (value << 4) | static_cast<std::uint32_t>(digit & 0xf);
    }
    if (allDigits) return value;
  }
  return HexValue(DatText(record, field));
}

// The date order Synchronet's configuration sets; month first when it
// cannot be read.
DateOrder SynchronetConfiguredOrder(Platform& platform, const std::filesystem::path& userFile) {
  const std::optional<std::string> ctrl = platform.environment.Get(kSynchronetCtrlVariable);
  // data/user/user.tab sits two levels below the directory that holds ctrl/.
  const std::filesystem::path mainIni =
      ctrl ? std::filesystem::path(*ctrl) / "main.ini"
           : userFile.parent_path().parent_path().parent_path() / "ctrl" / "main.ini";
  try {
    const std::unique_ptr<ReadableFile> file = platform.files.OpenRead(mainIni);
    std::string text(static_cast<std::size_t>(std::clamp<std::int64_t>(
                         file->Size(), 0, static_cast<std::int64_t>(kMainIniLimit))),
                     '\0');
    text.resize(file->ReadAt(0, text));
    return SynchronetDateOrder(text).value_or(DateOrder::MonthFirst);
  } catch (const DoorError&) {
    // No readable configuration (3.19 and earlier keep a binary one): the
    // host's default, unless the sysop says otherwise.
    return DateOrder::MonthFirst;
  }
}

HostUserOptions SynchronetOptions(Platform& platform, const std::filesystem::path& path,
                                  const UserBaseSettings& settings) {
  HostUserOptions options = NameOptions(settings);
  options.dateOrder =
      settings.dateOrder ? *settings.dateOrder : SynchronetConfiguredOrder(platform, path);
  return options;
}

bool TabFits(const UserBaseHead& head, bool underOwnName) {
  if (underOwnName && head.length == 0) return true;
  const std::string_view bytes = head.bytes;
  return bytes.size() >= kSynchronetTabRecordSize && bytes[kSynchronetTabRecordSize - 1] == '\n' &&
         bytes.substr(0, kSynchronetTabRecordSize).find('\t') != std::string_view::npos;
}

// Under its own name a user.dat may end in a record cut short, which the
// host leaves alone as the pass does.
bool DatFits(const UserBaseHead& head, bool underOwnName) {
  if (underOwnName && head.length == 0) return true;
  return head.bytes.size() >= kSynchronetDatRecordSize &&
         head.bytes.substr(kDatLineEndOffset, 2) == "\r\n" &&
         (underOwnName || head.length % static_cast<std::int64_t>(kSynchronetDatRecordSize) == 0);
}

std::unique_ptr<UserBaseReader> OpenTab(Platform& platform, const std::filesystem::path& path,
                                        const UserBaseSettings& settings) {
  constexpr FixedRecordLayout kLayout{kSynchronetTabRecordSize, 0, true, ParseSynchronetTabListing,
                                      StoreSynchronetTabName};
  return std::make_unique<FixedRecordReader>(platform.files, path, kLayout,
                                             SynchronetOptions(platform, path, settings));
}

std::unique_ptr<UserBaseReader> OpenDat(Platform& platform, const std::filesystem::path& path,
                                        const UserBaseSettings& settings);

}  // namespace

bool ParseSynchronetTabListing(std::string_view record, const HostUserOptions& options,
                               HostUser& user) {
  const std::array<std::string_view, 3> fields =
      TabFields<kTabBirthField, kTabMiscField, kTabRestrictionsField>(record);
  if (!Listed(HexValue(fields[1]), LetterMask(fields[2]))) return false;
  user.birthDate = SynchronetBirthDate(fields[0], options.dateOrder);
  return true;
}

void StoreSynchronetTabName(std::string_view record, const HostUserOptions& options,
                            HostUser& user) {
  const std::array<std::string_view, 2> fields =
      TabFields<kTabAliasField, kTabRealNameField>(record);
  StoreName(ChosenName(TrimBlanks(fields[0]), TrimBlanks(fields[1]), options), user);
}

bool ParseSynchronetTabRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user) {
  if (!ParseSynchronetTabListing(record, options, user)) return false;
  StoreSynchronetTabName(record, options, user);
  return true;
}

bool ParseSynchronetDatListing(std::string_view record, const HostUserOptions& options,
                               HostUser& user) {
  if (!Listed(DatHex(record, kDatMisc), DatHex(record, kDatRestrictions))) {
    return false;
  }
  user.birthDate = SynchronetBirthDate(DatText(record, kDatBirth), options.dateOrder);
  return true;
}

void StoreSynchronetDatName(std::string_view record, const HostUserOptions& options,
                            HostUser& user) {
  StoreName(ChosenName(DatText(record, kDatAlias), DatText(record, kDatRealName), options), user);
}

bool ParseSynchronetDatRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user) {
  if (!ParseSynchronetDatListing(record, options, user)) return false;
  StoreSynchronetDatName(record, options, user);
  return true;
}

extern const UserBaseKind kSynchronetTabKind{"Synchronet user.tab", "user.tab", TabFits, OpenTab};
extern const UserBaseKind kSynchronetDatKind{"Synchronet user.dat", "user.dat", DatFits, OpenDat};

namespace {

std::unique_ptr<UserBaseReader> OpenDat(Platform& platform, const std::filesystem::path& path,
                                        const UserBaseSettings& settings) {
  // Synchronet 3.20 converts user.dat to user.tab and keeps the old file.
  const std::filesystem::path current = path.parent_path() / "user.tab";
  if (platform.files.Kind(current) == FileKind::RegularFile) {
    return RecognizedUserBase(platform.files, current).open(platform, current, settings);
  }
  // As the host's own bulk readers of user.dat: no lock.
  constexpr FixedRecordLayout kLayout{kSynchronetDatRecordSize, 0, false, ParseSynchronetDatListing,
                                      StoreSynchronetDatName};
  return std::make_unique<FixedRecordReader>(platform.files, path, kLayout,
                                             SynchronetOptions(platform, path, settings));
}

}  // namespace

}  // namespace novra
