#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace novra {

class UserBaseReader;
struct UserBaseSummary;

// The listings' own state, shared by the screens.
struct ListingState {
  // The reader of the user base, found once at start-up.
  std::shared_ptr<UserBaseReader> UserBase;
  // What the screens show of the base, kept while it is unchanged.
  std::shared_ptr<UserBaseSummary> Summary;
  std::int16_t UserCount = 0;
  // The base tells its count only by a pass: the first header makes it,
  // after its title, so that the caller sees the screen begin meanwhile.
  bool UserCountPending = false;
  std::string SelectedMonth = "01";
};

}  // namespace novra
