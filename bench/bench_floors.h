#pragma once

// What the user-base benchmarks share: the read loop that is every file
// pass's floor, and the sample base they all read.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/sample_user_base.h"

namespace novra::testing {

// One plain sequential read of the whole file, as cat reads it: 128 KiB at a
// time.
inline double ReadLoopSeconds(const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> block(128 * 1024);
  std::uint64_t sum = 0;
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), at);
    if (got <= 0) break;
    sum += static_cast<unsigned char>(block[0]);
    at += got;
  }
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same users every time, this month's around 22 December.
inline SampleUserBaseOptions BenchSampleOptions(std::int64_t users) {
  SampleUserBaseOptions options;
  options.count = users;
  options.seed = 42;
  options.todayMonth = 12;
  options.todayDay = 22;
  return options;
}

}  // namespace novra::testing
