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

}  // namespace
}  // namespace novra
