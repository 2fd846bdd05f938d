// The WWIV user.lst reader on a file of any bytes.

#include <cstddef>
#include <cstdint>

#include "user_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  novra::fuzz::FuzzUserBaseFile("WWIV user.lst", data, size);
  return 0;
}
