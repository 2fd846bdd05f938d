// SUSERS.BBS: 684-byte records, read as they stand; the door's own kind.

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "listings/user_bases/user_base_kinds.h"
#include "platform/dos_services.h"
#include "platform/platform.h"

namespace novra {

namespace {

constexpr std::string_view kUserBaseName = "SUSERS.BBS";
constexpr std::size_t kRecordSize = kUserRecordSize;
// About 128 KiB of whole records per read, as cat reads: large enough that
// a pass runs at the speed of the kernel's copy, small enough that the pass
// and everything the screens keep stay under 4 MiB of memory whatever the
// size of the file.
constexpr std::size_t kRecordsPerBlock = 191;

// Fills the buffer from the offset on; whatever the file no longer holds (a
// partial last record, or a file cut short during the pass) reads as zero
// bytes.
void ReadRecords(ReadableFile& file, std::int64_t offset, std::span<char> buffer) {
  const std::size_t got = file.ReadAt(offset, buffer);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), '\0');
}

class SusersReader : public UserBaseReader {
 public:
  SusersReader(Platform& platform, std::filesystem::path path)
      : platform_(platform), path_(std::move(path)) {}

  std::int64_t ForEachBlock(const UserBlockVisitor& visitor) override {
    const std::unique_ptr<ReadableFile> file = Open();
    const std::int64_t records = UserRecordCount(file->Size());
    if (records == 0) return 0;
    // Not zeroed first: every read fills what it hands on. A small base
    // gets a block of its own size.
    const std::int64_t perBlock = std::min<std::int64_t>(records, kRecordsPerBlock);
    const auto block =
        std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(perBlock) * kRecordSize);
    for (std::int64_t first = 0; first < records; first += perBlock) {
      const auto inBlock =
          static_cast<std::size_t>(std::min<std::int64_t>(perBlock, records - first));
      ReadRecords(*file, first * kUserRecordSize, std::span(block.get(), inBlock * kRecordSize));
      visitor(UserRecordBlock(block.get(), inBlock));
    }
    return records;
  }

  std::optional<std::int64_t> CountWithoutPass() override {
    return UserRecordCount(Open()->Size());
  }

  UserBaseStamp Stamp() override {
    if (!path_.empty()) return UserBaseStamp{platform_.files.Stamp(path_), std::nullopt};
    return UserBaseStamp{
        StampDosPath(platform_.files, platform_.workingDirectory, kUserBaseName), std::nullopt};
  }

 private:
  // Open for reading only, with no lock: the BBS and other nodes may write
  // it meanwhile. The name in the working directory is looked up as DOS
  // would, at each pass.
  std::filesystem::path Path() {
    if (!path_.empty()) return path_;
    return ResolveDosPath(platform_.files, platform_.workingDirectory, kUserBaseName);
  }
  std::unique_ptr<ReadableFile> Open() { return platform_.files.OpenRead(Path()); }

  Platform& platform_;
  std::filesystem::path path_;
};

bool Fits(const UserBaseHead& head, bool underOwnName) {
  // A record's binary fields may hold any byte, a text kind's marks too:
  // under its own name it is one unless it is an SQLite database.
  if (underOwnName) return head.bytes.substr(0, kSqliteMagic.size()) != kSqliteMagic;
  if (head.length == 0) return true;
  // Under another name: whole records whose first name length fits the
  // name field.
  return head.length % kUserRecordSize == 0 && !head.bytes.empty() &&
         std::size_t{static_cast<unsigned char>(head.bytes[0])} <= kUserNameSize;
}

std::unique_ptr<UserBaseReader> Open(Platform& platform, const std::filesystem::path& path,
                                     const UserBaseSettings&) {
  return OpenSusersReader(platform, path);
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

std::unique_ptr<UserBaseReader> OpenSusersReader(Platform& platform,
                                                 const std::filesystem::path& path) {
  return std::make_unique<SusersReader>(platform, path);
}

extern const UserBaseKind kSuperBbsKind{"SUSERS.BBS", kUserBaseName, Fits, Open};

}  // namespace novra
