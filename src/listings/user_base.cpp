#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "door_state.h"
#include "errors/door_error.h"
#include "listings/listings.h"
#include "platform/dos_services.h"

namespace novra {

namespace {

constexpr std::string_view kUserBaseName = "SUSERS.BBS";
constexpr std::size_t kRecordSize = kUserRecordSize;
// About 64 KiB of whole records per read, so a pass makes few system calls
// and its memory does not depend on the size of the file.
constexpr std::size_t kRecordsPerBlock = 96;
constexpr std::size_t kBlockSize = kRecordsPerBlock * kRecordSize;

constexpr std::size_t kNameLengthOffset = 0;
constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameSize = 36;
constexpr std::size_t kBirthDateOffset = 37;
constexpr std::size_t kBirthDateSize = 8;

// The user base, open for reading only, with no lock: the BBS and other
// nodes may write it meanwhile.
class UserBaseFile {
 public:
  explicit UserBaseFile(const std::filesystem::path& path) {
    // Without waiting: a pipe in the file's place would otherwise hold the
    // door until something writes to it; it is refused below.
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowErrno("open " + std::string(kUserBaseName));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) ThrowErrno("stat " + std::string(kUserBaseName));
    if (!S_ISREG(info.st_mode)) {
      throw DoorError(75, std::string(kUserBaseName) + " is not a regular file");
    }
    length_ = static_cast<std::int64_t>(info.st_size);
  }
  ~UserBaseFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  UserBaseFile(const UserBaseFile&) = delete;
  UserBaseFile& operator=(const UserBaseFile&) = delete;

  std::int64_t Length() const { return length_; }

  // Fills the buffer from the offset on; whatever the file no longer holds
  // (a partial last record, or a file cut short during the pass) reads as
  // zero bytes.
  void ReadAt(std::int64_t offset, char* buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got =
          ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset) + done);
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("read " + std::string(kUserBaseName));
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    std::fill(buffer + done, buffer + size, '\0');
  }

 private:
  int fd_ = -1;
  std::int64_t length_ = 0;
};

std::filesystem::path UserBasePath(const DoorState& state) {
  return ResolveDosPath(state.platform->workingDirectory, kUserBaseName);
}

UserRecordView ViewOf(const char* record) {
  const auto nameLength = static_cast<unsigned char>(record[kNameLengthOffset]);
  return UserRecordView{
      std::string_view(record + kNameOffset, std::min<std::size_t>(nameLength, kNameSize)),
      std::string_view(record + kBirthDateOffset, kBirthDateSize)};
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
  const UserBaseFile file(UserBasePath(state));
  const std::int64_t records = UserRecordCount(file.Length());
  // The header's count is a 16-bit number; a larger base shows the largest
  // one, while every pass still visits all its records.
  return static_cast<std::int16_t>(
      std::min<std::int64_t>(records, std::numeric_limits<std::int16_t>::max()));
}

void ForEachUser(DoorState& state, const std::function<void(const UserRecordView&)>& visitor) {
  const UserBaseFile file(UserBasePath(state));
  const std::int64_t records = UserRecordCount(file.Length());
  std::vector<char> block(kBlockSize);
  for (std::int64_t first = 0; first < records; first += kRecordsPerBlock) {
    const auto inBlock =
        static_cast<std::size_t>(std::min<std::int64_t>(kRecordsPerBlock, records - first));
    file.ReadAt(first * kUserRecordSize, block.data(), inBlock * kRecordSize);
    for (std::size_t k = 0; k < inBlock; ++k) visitor(ViewOf(block.data() + k * kRecordSize));
  }
}

}  // namespace novra
