#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace novra {

class UserBaseReader;

// The listings' own state, shared by the screens.
struct ListingState {
  // The reader of the user base, found once at start-up.
  std::shared_ptr<UserBaseReader> UserBase;
  std::int16_t UserCount = 0;
  std::string SelectedMonth = "01";
};

}  // namespace novra
