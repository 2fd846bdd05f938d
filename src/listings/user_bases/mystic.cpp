// Mystic BBS 1.10 (A12 to A38): data/users.dat, 1536-byte records. Older
// 1.10 alphas kept the flags in one byte, every later field 3 bytes lower;
// such a file is not this kind.

#include <algorithm>
#include <memory>

#include "listings/user_bases/fixed_record_reader.h"
#include "listings/user_bases/user_base_kinds.h"
#include "platform/platform.h"

namespace novra {

namespace {

// The Julian Day Numbers of 0001-01-01 and 9999-12-31: beyond them a
// birthday is no date.
constexpr std::int64_t kFirstJulianDay = 1721426;
constexpr std::int64_t kLastJulianDay = 5373484;

std::uint32_t LittleEndian32(std::string_view record, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t k = 4; k-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(record[offset + k]);
  }
  return value;
}

// A String[30]: its length byte is trusted up to 30.
std::string_view PascalString(std::string_view record, std::size_t offset) {
  const std::size_t length =
      std::min<std::size_t>(static_cast<unsigned char>(record[offset]), kMysticNameSize);
  return TrimBlanks(record.substr(offset + 1, length));
}

// Under its own name, when the first record's flags are the 32-bit number
// of this layout: the older one has the handle's length and first letters
// where this one has the flags' upper bytes, which no flag uses.
bool Fits(const UserBaseHead& head, bool underOwnName) {
  if (!underOwnName) return false;
  if (head.length == 0) return true;
  const std::string_view bytes = head.bytes;
  return bytes.size() >= kMysticHandleOffset &&
         (LittleEndian32(bytes, kMysticFlagsOffset) & 0xFFFFFF00u) == 0;
}

std::unique_ptr<UserBaseReader> Open(Platform& platform, const std::filesystem::path& path,
                                     const UserBaseSettings& settings) {
  // The names only of the users a screen shows, as for user.dat.
  constexpr FixedRecordLayout kLayout{kMysticRecordSize, 0, false, ParseMysticListing,
                                      StoreMysticName};
  return std::make_unique<FixedRecordReader>(platform.files, path, kLayout, NameOptions(settings));
}

}  // namespace

bool ParseMysticListing(std::string_view record, const HostUserOptions&, HostUser& user) {
  if (record.size() < kMysticRecordSize) return false;
  // Locked-out users are still users; the host's clean-up marks inactive
  // ones deleted.
  if (LittleEndian32(record, kMysticFlagsOffset) & kMysticDeleted) return false;
  const auto julianDay = static_cast<std::int32_t>(LittleEndian32(record, kMysticBirthdayOffset));
  if (julianDay < kFirstJulianDay || julianDay > kLastJulianDay) {
    user.birthDate = BlankBirthDate();
  } else {
    const CivilDate date = CivilFromDays(julianDay - kJulianDayOfUnixEpoch);
    user.birthDate = BirthDateOf(static_cast<int>(date.year), date.month, date.day);
  }
  return true;
}

void StoreMysticName(std::string_view record, const HostUserOptions& options, HostUser& user) {
  StoreName(ChosenName(PascalString(record, kMysticHandleOffset),
                       PascalString(record, kMysticRealNameOffset), options),
            user);
  // Mystic's telnet server sends a door's byte 255 undoubled, as a telnet
  // command: code page 437's 255 is a blank, and a blank it is sent.
  std::replace(user.name.begin(), user.name.end(), '\xFF', ' ');
}

bool ParseMysticRecord(std::string_view record, const HostUserOptions& options, HostUser& user) {
  if (!ParseMysticListing(record, options, user)) return false;
  StoreMysticName(record, options, user);
  return true;
}

extern const UserBaseKind kMysticKind{"Mystic users.dat", "users.dat", Fits, Open};

}  // namespace novra
