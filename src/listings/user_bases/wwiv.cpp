// WWIV 5: data/user.lst, 1024-byte records; record 0 is unused, user n is
// record n. The host reuses deleted records for new users, so a record's
// flags decide, not its place.

#include <algorithm>
#include <memory>

#include "listings/user_bases/fixed_record_reader.h"
#include "listings/user_bases/user_base_kinds.h"
#include "platform/platform.h"

namespace novra {

namespace {

// A NUL-ended field; one without a NUL is cut to its size.
std::string_view NulEnded(std::string_view record, RecordField field) {
  const std::string_view text = record.substr(field.offset, field.size);
  return TrimBlanks(text.substr(0, text.find('\0')));
}

int Byte(std::string_view record, std::size_t offset) {
  return static_cast<unsigned char>(record[offset]);
}

// Under its own name, with the zeros of the unused first record (or empty).
bool Fits(const UserBaseHead& head, bool underOwnName) {
  if (!underOwnName) return false;
  const std::string_view first = head.bytes.substr(0, kWwivRecordSize);
  return std::all_of(first.begin(), first.end(), [](char c) { return c == '\0'; });
}

std::unique_ptr<UserBaseReader> Open(Platform& platform, const std::filesystem::path& path,
                                     const UserBaseSettings& settings) {
  constexpr FixedRecordLayout kLayout{kWwivRecordSize, 1, false, ParseWwivRecord};
  return std::make_unique<FixedRecordReader>(platform.files, path, kLayout, NameOptions(settings));
}

}  // namespace

bool ParseWwivRecord(std::string_view record, const HostUserOptions& options, HostUser& user) {
  if (record.size() < kWwivRecordSize) return false;
  if (Byte(record, kWwivInactOffset) & (kWwivDeleted | kWwivInactive)) return false;
  StoreName(ChosenName(NulEnded(record, kWwivHandle), NulEnded(record, kWwivRealName), options),
            user);
  const int month = Byte(record, kWwivBirthMonthOffset);
  const int day = Byte(record, kWwivBirthDayOffset);
  const int year = Byte(record, kWwivBirthYearOffset);
  // All three 0 is no date; BirthDateOf makes any other that is none blank.
  user.birthDate = BirthDateOf(1900 + year, month, day);
  return true;
}

extern const UserBaseKind kWwivKind{"WWIV user.lst", "user.lst", Fits, Open};

}  // namespace novra
