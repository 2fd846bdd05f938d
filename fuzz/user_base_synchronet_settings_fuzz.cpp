// What a Synchronet host's files say besides its users: main.ini's date
// order, and the birth dates of its records in each order.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "listings/host_user_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = novra::fuzz::Bytes(data, size);
  (void)novra::SynchronetDateOrder(text);
  for (const novra::DateOrder order :
       {novra::DateOrder::MonthFirst, novra::DateOrder::DayFirst, novra::DateOrder::YearFirst}) {
    (void)novra::SynchronetBirthDate(text, order);
  }
  (void)novra::UserNameChoiceFrom(text);
  (void)novra::DateOrderFrom(text);
  return 0;
}
