#pragma once

#include "platform/files.h"

namespace novra {

// The files service on the real file system.
class PosixFiles final : public Files {
 public:
  std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& path) override;
  std::unique_ptr<AppendableFile> OpenAppend(const std::filesystem::path& path) override;
  std::optional<FileKind> Kind(const std::filesystem::path& path) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  std::optional<FileStamp> Stamp(const std::filesystem::path& path) override;
};

}  // namespace novra
