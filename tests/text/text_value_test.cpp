#include "text/text_value.h"

#include <gtest/gtest.h>

namespace novra {
namespace {

TEST(NumericValue, ReadsTheNumberATextBeginsWith) {
  struct Case {
    const char* text;
    double value;
    std::int32_t whole;
  };
  const Case cases[] = {
      {"", 0, 0},      {"abc", 0, 0},   {"  12", 12, 12}, {"5/", 5, 5}, {"-1", -1, -1},
      {"2.5", 2.5, 2}, {"3.5", 3.5, 4}, {"9.", 9, 9},     {"05", 5, 5}, {"5 ", 5, 5},
      {" -", 0, 0},    {"+7x", 7, 7},   {".5", 0.5, 0},   {"1-", 1, 1}, {"\0\0", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(WholeNumericValue(c.text), c.whole) << '"' << c.text << '"';
  }
}

TEST(NumericValue, HugeNumbersStayWithin32Bits) {
  EXPECT_EQ(WholeNumericValue("99999999999999"), 2147483647);
  EXPECT_EQ(WholeNumericValue("-99999999999999"), -2147483647 - 1);
}

TEST(TextToLong, ReadsDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"   ", 0},
      {"38400", 38400},
      {"  2", 2},
      {"\t7", 0},  // only blanks are skipped
      {"-17", -17},
      {"12abc", 12},
      {"abc", 0},
      {"- 5", 0},
      {"+5", 0},
      {"&H1F", 31},
      {"  &hff", 255},
      {"&H", 0},
      {"&", 0},
      {"&HFFFFFFFF", -1},
      {"&H7fffffff", 2147483647},
      {"&Hz1", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToLong(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace novra
