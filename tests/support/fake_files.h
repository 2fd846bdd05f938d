#pragma once

// The files service on a real temporary directory, with failures that a test
// injects: an unreadable file, a read error, a full disk after so many bytes,
// a directory that cannot be listed. No root and no full disk needed. A file
// may also be held in memory only, for a harness that reads millions.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "errors/door_error.h"
#include "platform/files.h"
#include "posix/files_posix.h"

namespace novra::testing {

enum class FileOperation { OpenRead, OpenAppend, Read, Append, Truncate, ListDirectory, Replace };

class FakeFiles final : public Files {
 public:
  // From now on, the operation on every file (or directory) whose last path
  // component equals the name without regard to ASCII case fails with the
  // code. An Append first writes bytesBeforeFailure bytes of what it is given
  // (a short write); a ListDirectory failure makes the directory unreadable.
  void Fail(FileOperation operation, std::string name, ErrorCode code,
            std::size_t bytesBeforeFailure = 0);
  // Takes back every injected failure.
  void ClearFailures() { failures_.clear(); }
  // From now on the path is a regular file of these bytes, kept in memory
  // and never written to the disk; holding it again replaces it (with a
  // stamp of its own). Reading it goes through the injected failures.
  void Hold(const std::filesystem::path& path, std::string bytes);

  std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& path) override;
  std::unique_ptr<AppendableFile> OpenAppend(const std::filesystem::path& path) override;
  void ReplaceWhole(const std::filesystem::path& path, std::string_view bytes) override;
  std::optional<FileKind> Kind(const std::filesystem::path& path) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override;
  bool CanList(const std::filesystem::path& directory) override;
  std::optional<FileStamp> Stamp(const std::filesystem::path& path) override;

  // How many files were opened for reading and for appending.
  int readOpens = 0;
  int appendOpens = 0;
  // How many files were replaced whole.
  int replacements = 0;
  // How many directories were listed.
  int directoryListings = 0;
  // Stamps as the system gives them, but settled whatever their age: a
  // test's files have all just been written.
  bool stampsSettled = false;

  struct Failure {
    FileOperation operation;
    std::string name;
    ErrorCode code;
    std::size_t bytesBeforeFailure;
  };
  // The injected failure for an operation on a path, if any.
  const Failure* FailureFor(FileOperation operation, const std::filesystem::path& path) const;

 private:
  struct Held {
    std::string bytes;
    std::uint64_t generation = 0;
  };
  const Held* HeldAt(const std::filesystem::path& path) const;

  PosixFiles real_;
  std::vector<Failure> failures_;
  std::map<std::filesystem::path, Held> held_;
  std::uint64_t holds_ = 0;
};

}  // namespace novra::testing
