#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "door_state.h"
#include "listings/host_user_base.h"
#include "listings/listings.h"
#include "platform/dos_services.h"
#include "platform/files.h"

namespace novra {

namespace {

constexpr std::string_view kUserBaseName = "SUSERS.BBS";
constexpr std::size_t kRecordSize = kUserRecordSize;
// About 256 KiB of whole records per read: large enough that a pass runs
// at the speed of the kernel's copy, small enough that the memory of a pass
// stays flat whatever the size of the file.
constexpr std::size_t kRecordsPerBlock = 383;
constexpr std::size_t kBlockSize = kRecordsPerBlock * kRecordSize;

// The user base, open for reading only, with no lock: the BBS and other
// nodes may write it meanwhile. Re-opened for every pass. SUSERS.BBS in the
// working directory, unless NOVRA_USER_BASE names a file of its kind.
std::unique_ptr<ReadableFile> OpenUserBase(const DoorState& state,
                                           const std::optional<UserBaseSource>& source) {
  Files& files = state.platform->files;
  if (source) return files.OpenRead(source->path);
  return files.OpenRead(ResolveDosPath(files, state.platform->workingDirectory, kUserBaseName));
}

// A base that NOVRA_USER_BASE names and that is not SUSERS.BBS's kind.
bool IsHostBase(const std::optional<UserBaseSource>& source) {
  return source && source->kind != UserBaseKind::SuperBbs;
}

// Fills the buffer from the offset on; whatever the file no longer holds (a
// partial last record, or a file cut short during the pass) reads as zero
// bytes.
void ReadRecords(ReadableFile& file, std::int64_t offset, std::span<char> buffer) {
  const std::size_t got = file.ReadAt(offset, buffer);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), '\0');
}

}  // namespace

std::int64_t UserRecordCount(std::int64_t fileLength) {
  if (fileLength <= 0) return 0;
  const std::int64_t size = kUserRecordSize;
  std::int64_t records = fileLength / size;
  const std::int64_t twiceRest = 2 * (fileLength % size);
  // Nearest whole number; exactly half goes to the even neighbour.
  if (twiceRest > size || (twiceRest == size && records % 2 == 1)) ++records;
  return records;
}

std::int16_t CountUsers(DoorState& state) {
  const std::optional<UserBaseSource> source = FindUserBase(state);
  // A host's base counts only the users it lists, so it is read through.
  const std::int64_t records = IsHostBase(source)
                                   ? ForEachHostUser(state, *source, [](const UserRecordView&) {})
                                   : UserRecordCount(OpenUserBase(state, source)->Size());
  // The header's count is a 16-bit number; a larger base shows the largest
  // one, while every pass still visits all its records.
  return static_cast<std::int16_t>(
      std::min<std::int64_t>(records, std::numeric_limits<std::int16_t>::max()));
}

void ForEachUserBlock(DoorState& state, const UserBlockVisitor& visitor) {
  const std::optional<UserBaseSource> source = FindUserBase(state);
  if (IsHostBase(source)) {
    // A host's reader hands over one user at a time.
    ForEachHostUser(state, *source, [&visitor](const UserRecordView& user) {
      visitor(UserRecordBlock(std::span(&user, 1)));
    });
    return;
  }
  const std::unique_ptr<ReadableFile> file = OpenUserBase(state, source);
  const std::int64_t records = UserRecordCount(file->Size());
  std::vector<char> block(kBlockSize);
  for (std::int64_t first = 0; first < records; first += kRecordsPerBlock) {
    const auto inBlock =
        static_cast<std::size_t>(std::min<std::int64_t>(kRecordsPerBlock, records - first));
    ReadRecords(*file, first * kUserRecordSize, std::span(block.data(), inBlock * kRecordSize));
    visitor(UserRecordBlock(block.data(), inBlock));
  }
}

void ForEachUser(DoorState& state, const std::function<void(const UserRecordView&)>& visitor) {
  ForEachUserBlock(state, [&visitor](const UserRecordBlock& users) {
    for (std::size_t k = 0; k < users.size(); ++k) visitor(users[k]);
  });
}

}  // namespace novra
