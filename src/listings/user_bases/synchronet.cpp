// Synchronet: data/user/user.tab (3.20 and later), lines of tab-separated
// fields padded to 1000 bytes, and data/user/user.dat (3.19 and earlier),
// 834-byte records of ETX-padded fields.

#include <algorithm>
#include <array>
#include <memory>
#include <string>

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
  constexpr FixedRecordLayout kLayout{kSynchronetTabRecordSize, 0, true, ParseSynchronetTabRecord};
  return std::make_unique<FixedRecordReader>(platform.files, path, kLayout,
                                             SynchronetOptions(platform, path, settings));
}

std::unique_ptr<UserBaseReader> OpenDat(Platform& platform, const std::filesystem::path& path,
                                        const UserBaseSettings& settings);

}  // namespace

bool ParseSynchronetTabRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user) {
  if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
  std::array<std::string_view, kTabRestrictionsField + 1> fields{};
  std::size_t index = 0;
  std::size_t start = 0;
  while (index < fields.size() && start <= record.size()) {
    const std::size_t tab = std::min(record.find('\t', start), record.size());
    fields[index++] = record.substr(start, tab - start);
    start = tab + 1;
  }
  if (!Listed(HexValue(fields[kTabMiscField]), LetterMask(fields[kTabRestrictionsField]))) {
    return false;
  }
  StoreName(ChosenName(TrimBlanks(fields[kTabAliasField]), TrimBlanks(fields[kTabRealNameField]),
                       options),
            user);
  user.birthDate = SynchronetBirthDate(fields[kTabBirthField], options.dateOrder);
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
