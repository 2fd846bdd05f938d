#pragma once

#include <cstdint>
#include <string>

namespace novra {

// The listings' own state, shared by the screens.
struct ListingState {
  std::int16_t UserCount = 0;
  std::string SelectedMonth = "01";
  bool TitleFramePending = false;
  bool SeparatorPending = false;
  bool StatisticsFramePending = false;
  int PageCounter = 0;
};

}  // namespace novra
