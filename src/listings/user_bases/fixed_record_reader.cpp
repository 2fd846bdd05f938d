#include "listings/user_bases/fixed_record_reader.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace novra {

namespace {

// Records per read: a few hundred KiB, so a pass makes few system calls and
// its memory does not grow with the base.
constexpr std::size_t kRecordsPerBlock = 256;

}  // namespace

std::int64_t FixedRecordReader::RecordsOfSize(std::int64_t size) const {
  // Only whole records count: the hosts skip a last one cut short.
  return std::max<std::int64_t>(
      0, size / static_cast<std::int64_t>(layout_.recordSize) - layout_.unusedRecords);
}

std::int64_t FixedRecordReader::ForEachBlock(const UserBlockVisitor& visitor) {
  const std::unique_ptr<ReadableFile> file = files_.OpenRead(path_);
  const std::size_t recordSize = layout_.recordSize;
  const std::int64_t records = RecordsOfSize(file->Size());
  if (records == 0) {
    gone_ = 0;
    return 0;
  }
  // A small base gets a block of its own size, not a whole one.
  const auto perBlock = static_cast<std::size_t>(
      std::min<std::int64_t>(records, static_cast<std::int64_t>(kRecordsPerBlock)));
  std::vector<char> block(perBlock * recordSize);
  std::vector<HostUser> users(perBlock);
  std::vector<UserRecordView> views;
  views.reserve(perBlock);
  // Where each view's record starts in the block, for names made late.
  std::vector<std::size_t> starts(perBlock);
  std::string_view bytes;
  const UserRecordBlock::NameOf nameOf = [&](std::size_t k) -> std::string_view {
    HostUser& user = users[k];
    layout_.name(bytes.substr(starts[k], recordSize), options_, user);
    return user.name;
  };
  std::int64_t listed = 0;
  std::int64_t seen = 0;
  for (std::int64_t first = 0; first < records; first += static_cast<std::int64_t>(perBlock)) {
    const auto inBlock = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(perBlock), records - first));
    const std::span<char> wanted(block.data(), inBlock * recordSize);
    const std::int64_t offset =
        (first + layout_.unusedRecords) * static_cast<std::int64_t>(recordSize);
    // A file cut short during the pass ends it where the records end.
    const std::size_t got =
        layout_.lockedRecords ? file->ReadAtShared(offset, wanted) : file->ReadAt(offset, wanted);
    bytes = std::string_view(block.data(), got);
    views.clear();
    for (std::size_t start = 0; start + recordSize <= bytes.size(); start += recordSize) {
      ++seen;
      HostUser& user = users[views.size()];
      if (!layout_.parse(bytes.substr(start, recordSize), options_, user)) continue;
      starts[views.size()] = start;
      // A name made late is not in the view: its slot may hold an older one.
      views.push_back(layout_.name != nullptr ? UserRecordView{{}, user.View().birthDate}
                                              : user.View());
    }
    if (!views.empty()) {
      const std::span<const UserRecordView> listed(views);
      visitor(layout_.name != nullptr ? UserRecordBlock(listed, nameOf) : UserRecordBlock(listed));
    }
    listed += static_cast<std::int64_t>(views.size());
    if (got < wanted.size()) break;
  }
  gone_ = seen - listed;
  return listed;
}

std::optional<std::int64_t> FixedRecordReader::CountWithoutPass() {
  if (!gone_) return std::nullopt;
  return std::max<std::int64_t>(0, RecordsOfSize(files_.OpenRead(path_)->Size()) - *gone_);
}

UserBaseStamp FixedRecordReader::Stamp() {
  return UserBaseStamp{files_.Stamp(path_), std::nullopt};
}

}  // namespace novra
