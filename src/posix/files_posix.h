#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace novra {

// The statfs type of each device a call has looked at: a mounted file
// system keeps its type, so each is asked once, not at every screen.
struct FileSystemTypes {
  std::vector<std::pair<std::uint64_t, std::int64_t>> known;
};

// The type of the file system on a device: the one kept, else what `ask`
// answers (kept when it answers; 0, and asked again next time, when not).
std::int64_t FileSystemTypeOf(FileSystemTypes& types, std::uint64_t device,
                              const std::function<std::optional<std::int64_t>()>& ask);

// The files service on the real file system.
class PosixFiles final : public Files {
 public:
  std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& path) override;
  std::unique_ptr<AppendableFile> OpenAppend(const std::filesystem::path& path) override;
  void ReplaceWhole(const std::filesystem::path& path, std::string_view bytes) override;
  std::optional<FileKind> Kind(const std::filesystem::path& path) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  bool CanList(const std::filesystem::path& directory) override;
  std::optional<FileStamp> Stamp(const std::filesystem::path& path) override;

 private:
  FileSystemTypes fileSystems_;
};

// Whether a list of the kernel's locks, as /proc/locks gives it and read from
// the descriptor, shows a request to write-lock the file of the device and
// inode waiting. Read in a fixed buffer and only as far as that request: the
// list of a busy system is long.
bool LockListShowsWaitingWriter(int listFd, std::uint64_t device, std::uint64_t inode);

// Whether another open file or process holds a lock anywhere in the file of
// the descriptor. A writer waits only behind a lock someone holds, and the
// door holds none between its reads: with none held there is no one to let
// in. The kernel answers from the file's own locks, whatever the rest of the
// system holds, where its list of every lock costs a line for each.
bool AnotherHoldsALock(int fd);

// Whether another holds a write lock over any of the bytes from offset on
// for length: a host writing those records now.
bool AnotherWritesTheRange(int fd, std::int64_t offset, std::int64_t length);

// How long after its last write a file's times must lie before a look
// counts them settled: another write within that while could give the same
// times. The file system's granularity (its statfs type, and times in whole
// seconds), plus the lag of the kernel's coarse clock of `tickNs`.
std::int64_t FileTimesSettleNs(std::int64_t fileSystem, std::int64_t modifiedNs,
                               std::int64_t changedNs, std::int64_t tickNs);

}  // namespace novra
