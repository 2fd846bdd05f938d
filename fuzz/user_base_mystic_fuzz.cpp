// The Mystic users.dat reader on a file of any bytes.

#include <cstddef>
#include <cstdint>

#include "user_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  novra::fuzz::FuzzUserBaseFile("Mystic users.dat", data, size);
  return 0;
}
