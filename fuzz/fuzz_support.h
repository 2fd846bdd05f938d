#pragma once

// What the harnesses share: a check that stops the run when a property of
// the code under test fails (libFuzzer then keeps the input), and a way to
// cut an input in two, since every streaming decoder must give the same
// whatever the cuts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace novra::fuzz {

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: property failed: %s\n", what);
  std::abort();
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first byte says where to cut the rest (its value modulo the length
// plus one); the rest is the input.
struct CutInput {
  std::string_view whole;
  std::size_t cut = 0;
};
inline CutInput Cut(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::string_view rest = Bytes(data + 1, size - 1);
  return {rest, data[0] % (rest.size() + 1)};
}

}  // namespace novra::fuzz
