#pragma once

#include <cstdint>

#include "platform/files.h"

namespace novra {

// The files service on the real file system.
class PosixFiles final : public Files {
 public:
  std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& path) override;
  std::unique_ptr<AppendableFile> OpenAppend(const std::filesystem::path& path) override;
  void ReplaceWhole(const std::filesystem::path& path, std::string_view bytes) override;
  std::optional<FileKind> Kind(const std::filesystem::path& path) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  std::optional<FileStamp> Stamp(const std::filesystem::path& path) override;
};

// Whether a list of the kernel's locks, as /proc/locks gives it and read from
// the descriptor, shows a request to write-lock the file of the device and
// inode waiting. Read in a fixed buffer and only as far as that request: the
// list of a busy system is long.
bool LockListShowsWaitingWriter(int listFd, std::uint64_t device, std::uint64_t inode);

}  // namespace novra
