#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace novra {

// One 684-byte SUSERS.BBS record: the length byte, the name (cut to 36
// characters, zero-filled), the birth date MM-DD-YY, zeros for the rest.
// A nameLength of -1 stores the name's own length.
std::string UserRecordBytes(std::string_view name, std::string_view birthDate, int nameLength = -1);

// A sample user base for trying the door: plausible names and birth dates
// from a seed, so the same count and seed give the same file. With 12 or
// more users every month has someone; the first user is born on `today`
// (month 1..12, day 1..31).
struct SampleUserBaseOptions {
  std::int64_t count = 200;
  std::uint64_t seed = 1;
  int todayMonth = 1;
  int todayDay = 1;
};

// The record of user `index` (0-based) of the sample base.
std::string SampleUserRecord(const SampleUserBaseOptions& options, std::int64_t index);

// Writes the whole sample base; throws std::runtime_error naming the file on
// failure. The memory used does not depend on the count.
void WriteSampleUserBase(const std::filesystem::path& file, const SampleUserBaseOptions& options);

}  // namespace novra
