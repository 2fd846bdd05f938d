#include "text/number_text.h"

#include <gtest/gtest.h>

namespace novra {
namespace {

TEST(NumberTexts, APrintedNumberKeepsABlankForTheSignAndDigitsAloneDoNot) {
  struct Case {
    std::int16_t n;
    const char* printed;
    const char* digits;
  };
  const Case cases[] = {
      {42, " 42", "42"},          {-7, "-7", "-7"}, {0, " 0", "0"}, {-32768, "-32768", "-32768"},
      {32767, " 32767", "32767"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.n), c.printed) << c.n;
    EXPECT_EQ(IntToText(c.n), c.digits) << c.n;
  }
}

}  // namespace
}  // namespace novra
