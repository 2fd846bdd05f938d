#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace novra {
namespace {

// A text of ten cells (two whole words of four, and a tail) at the end of a
// row: any one character or attribute that differs, wherever it is, makes
// the cells not show the text.
TEST(ScreenShows, EveryCellOfTheTextCounts) {
  const std::string text = "59 minutes";
  constexpr int kRow = 25;
  constexpr int kColumn = kScreenColumns - 9;
  constexpr std::uint8_t kAttribute = 0x1E;
  Screen screen;
  for (std::size_t k = 0; k < text.size(); ++k) {
    screen.At(kRow, kColumn + static_cast<int>(k)) =
        Cell{static_cast<std::uint8_t>(text[k]), kAttribute};
  }
  ASSERT_TRUE(ScreenShows(screen, text, kRow, kColumn, kAttribute));
  EXPECT_FALSE(ScreenShows(screen, text, kRow, kColumn, 0x1F));
  EXPECT_TRUE(ScreenShows(screen, text.substr(3), kRow, kColumn + 3, kAttribute));
  EXPECT_FALSE(ScreenShows(screen, text.substr(3), kRow, kColumn + 2, kAttribute));
  for (int k = 0; k < static_cast<int>(text.size()); ++k) {
    Screen other = screen;
    other.At(kRow, kColumn + k).character ^= 0x20;
    EXPECT_FALSE(ScreenShows(other, text, kRow, kColumn, kAttribute)) << "character " << k;
    other = screen;
    other.At(kRow, kColumn + k).attribute = 0x07;
    EXPECT_FALSE(ScreenShows(other, text, kRow, kColumn, kAttribute)) << "attribute " << k;
  }
}

}  // namespace
}  // namespace novra
