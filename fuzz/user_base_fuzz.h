#pragma once

// A user base file of any bytes, read by one kind's reader as a run reads
// it: recognised, opened, passed over and counted. The first byte picks the
// settings (which name, which date order); the rest is the file. Every user
// it lists has a name the listings can show and an eight-byte date; a file
// it cannot read ends in a door error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/door_error.h"
#include "fuzz_platform.h"
#include "fuzz_support.h"
#include "listings/user_bases/user_base_kinds.h"

namespace novra::fuzz {

inline const UserBaseKind& KindNamed(std::string_view name) {
  for (const UserBaseKind* kind : UserBaseKinds()) {
    if (kind->name == name) return *kind;
  }
  Require(false, "the harness names a kind the door has");
  std::abort();
}

inline void FuzzUserBaseFile(std::string_view kindName, const std::uint8_t* data,
                             std::size_t size) {
  if (size == 0) return;
  const UserBaseKind& kind = KindNamed(kindName);
  UserBaseSettings settings;
  settings.name = (data[0] & 1) != 0 ? UserNameChoice::RealName : UserNameChoice::Alias;
  switch ((data[0] >> 1) & 3) {
    case 1: settings.dateOrder = DateOrder::MonthFirst; break;
    case 2: settings.dateOrder = DateOrder::DayFirst; break;
    case 3: settings.dateOrder = DateOrder::YearFirst; break;
    default: break;
  }
  const std::string_view bytes = Bytes(data + 1, size - 1);

  FuzzPlatform platform;
  const std::string fileName = kind.fileName.empty() ? "USERS.BIN" : std::string(kind.fileName);
  // Held in memory: a harness that wrote each input to the disk would spend
  // its time there, not in the reader.
  const auto path = platform.dir.Path() / fileName;
  platform.fake.files.Hold(path, std::string(bytes));
  (void)RecognizeUserBase(fileName, bytes.substr(0, kUserBaseHeadSize),
                          static_cast<std::int64_t>(bytes.size()));
  try {
    const auto reader = kind.open(platform.fake.platform, path, settings);
    std::int64_t seen = 0;
    const std::int64_t listed = reader->ForEachBlock([&](const UserRecordBlock& users) {
      for (std::size_t k = 0; k < users.size(); ++k) {
        const UserRecordView user = users[k];
        Require(user.name.size() <= kUserNameSize, "a listed name fits the listings");
        Require(user.birthDate.size() == 8, "a birth date is eight bytes");
        ++seen;
      }
    });
    Require(listed == seen, "a pass counts the users it lists");
    const std::optional<std::int64_t> count = reader->CountWithoutPass();
    Require(!count || *count >= 0, "a count is not negative");
  } catch (const DoorError&) {
  }
}

}  // namespace novra::fuzz
