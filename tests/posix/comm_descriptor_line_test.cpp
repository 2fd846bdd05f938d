#include "posix/comm_descriptor_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace novra::testing {
namespace {

// A step on the buffer: bytes appended, or a number of bytes taken.
struct Step {
  std::string append;
  std::size_t take = 0;
};

struct ReceiveCase {
  const char* name;
  std::vector<Step> steps;
  std::string taken;     // every byte taken, in order
  std::size_t left = 0;  // bytes still held at the end
};

std::string TakenAfter(ReceiveBuffer& buffer, const std::vector<Step>& steps) {
  std::string taken;
  for (const Step& step : steps) {
    buffer.Append(step.append);
    for (std::size_t k = 0; k < step.take; ++k) taken += static_cast<char>(buffer.Take());
  }
  return taken;
}

TEST(ReceiveBufferTest, KeepsArrivalOrderAcrossDrainsAndRefills) {
  const std::size_t full = ReceiveBuffer::kCapacity;
  const std::string many(full - 2, 'm');
  const std::vector<ReceiveCase> cases = {
      {"one burst", {{"abc", 3}}, "abc", 0},
      {"emptied, then more", {{"ab", 2}, {"cd", 1}, {"", 1}}, "abcd", 0},
      {"taken while more arrives", {{"abc", 1}, {"de", 2}, {"f", 2}}, "abcde", 1},
      {"held bytes stay when the rest is taken", {{"abcd", 2}, {"ef", 0}, {"", 3}}, "abcde", 1},
      // Near the end of the ring, then round it: the order holds across the
      // wrap whether or not the buffer emptied before.
      {"round the ring's end",
       {{many, full - 4}, {"wxyz", 4}},
       std::string(full - 4, 'm') + "mmwx",
       2},
      {"emptied at the ring's end", {{many, full - 2}, {"pq", 2}}, many + "pq", 0},
  };
  for (const ReceiveCase& c : cases) {
    const auto buffer = std::make_unique_for_overwrite<ReceiveBuffer>();
    EXPECT_EQ(TakenAfter(*buffer, c.steps), c.taken) << c.name;
    EXPECT_EQ(buffer->count, c.left) << c.name;
    EXPECT_EQ(buffer->Room(), full - c.left) << c.name;
  }
}

TEST(ReceiveBufferTest, AFullBufferDropsWhatArrivesUntilBytesAreTaken) {
  const auto buffer = std::make_unique_for_overwrite<ReceiveBuffer>();
  const std::size_t full = ReceiveBuffer::kCapacity;
  buffer->Append(std::string(full - 1, 'a'));
  buffer->Append("bc");  // room for the b only
  EXPECT_EQ(buffer->Room(), 0u);
  std::string taken;
  for (std::size_t k = 0; k < full - 1; ++k) taken += static_cast<char>(buffer->Take());
  EXPECT_EQ(taken, std::string(full - 1, 'a'));
  buffer->Append("d");
  EXPECT_EQ(buffer->Take(), 'b');
  EXPECT_EQ(buffer->Take(), 'd');
  EXPECT_EQ(buffer->count, 0u);
}

}  // namespace
}  // namespace novra::testing
