#include <algorithm>
#include <cstdint>
#include <limits>

#include "door/door_services.h"
#include "door_state.h"
#include "listings/listings.h"
#include "listings/user_base_summary.h"
#include "listings/user_bases/user_base_kinds.h"

namespace novra {

namespace {

UserBaseReader& Reader(DoorState& state) {
  if (!state.listings.UserBase) OpenUserBase(state);
  return *state.listings.UserBase;
}

}  // namespace

void OpenUserBase(DoorState& state) {
  state.listings.UserBase = FindUserBaseReader(*state.platform);
}

std::int16_t CountUsers(DoorState& state) {
  // Counting may be a pass over the whole base.
  DoorFlushOutput(state);
  // The header's count is a 16-bit number; a larger base shows the largest
  // one, while every pass still visits all its records.
  return static_cast<std::int16_t>(
      std::min<std::int64_t>(CurrentUserBaseSummary(state).users,
                             std::numeric_limits<std::int16_t>::max()));
}

void ForEachUserBlock(DoorState& state, const UserBlockVisitor& visitor) {
  // A pass over a large base takes seconds: what was said before it (the
  // header, "Sorting") is on both screens meanwhile.
  DoorFlushOutput(state);
  Reader(state).ForEachBlock(visitor);
}

void ForEachUser(DoorState& state, const std::function<void(const UserRecordView&)>& visitor) {
  ForEachUserBlock(state, [&visitor](const UserRecordBlock& users) {
    for (std::size_t k = 0; k < users.size(); ++k) visitor(users[k]);
  });
}

}  // namespace novra
