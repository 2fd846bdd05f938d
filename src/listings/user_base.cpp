#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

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

namespace {

// The header's count is a 16-bit number; a larger base shows the largest
// one, while every pass still visits all its records.
std::int16_t HeaderCount(std::int64_t users) {
  return static_cast<std::int16_t>(
      std::min<std::int64_t>(users, std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

std::int16_t CountUsers(DoorState& state) {
  // No pass here: a base that needs one is counted by the first header.
  const std::optional<std::int64_t> users = Reader(state).CountWithoutPass();
  state.listings.UserCountPending = !users;
  return HeaderCount(users.value_or(0));
}

void CountUsersByPass(DoorState& state) {
  if (!state.listings.UserCountPending) return;
  state.listings.UserCount = HeaderCount(CurrentUserBaseSummary(state).users);
  state.listings.UserCountPending = false;
}

void ForEachUser(DoorState& state, const UserBlockVisitor& visitor) {
  // A pass over a large base takes seconds: what was said before it (the
  // header, "Sorting") is on both screens meanwhile.
  DoorFlushOutput(state);
  Reader(state).ForEachBlock(visitor);
}

}  // namespace novra
