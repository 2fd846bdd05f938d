#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace novra {

// The files service: the door's only way to the file system. Every failure
// of an open, a read, an append or a truncation throws a DoorError carrying
// the door's error code for it (53 file not found, 70 permission denied, 61
// disk full, ...). The directory queries never throw for a failure of the
// system: they answer "nothing there".

// A file opened for reading only, without a lock, shared with every other
// reader and writer (the BBS and other nodes may write it meanwhile).
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The length in bytes when the file was opened.
  virtual std::int64_t Size() const = 0;
  // Fills the buffer from the offset on and gives the number of bytes read:
  // fewer than asked only where the file ends.
  virtual std::size_t ReadAt(std::int64_t offset, std::span<char> buffer) = 0;
  // As ReadAt, under a shared lock of the range, for a file whose writers
  // lock the records they write (Synchronet's user.tab). The lock is never
  // waited for long: while a writer holds part of the range, a few quick
  // tries, then the bytes are read without it.
  virtual std::size_t ReadAtShared(std::int64_t offset, std::span<char> buffer) {
    return ReadAt(offset, buffer);
  }
};

// A file opened for appending, created if it was missing.
class AppendableFile {
 public:
  virtual ~AppendableFile() = default;
  // The length in bytes when the file was opened.
  virtual std::int64_t Size() const = 0;
  // Writes all the bytes at the end of the file. When it throws, part of
  // them may already be there.
  virtual void Append(std::string_view bytes) = 0;
  // Cuts the file back to a length, so that an append cut short can be
  // taken back.
  virtual void Truncate(std::int64_t length) = 0;
};

enum class FileKind { RegularFile, Directory, Other };

// What tells one state of a file from another without reading it: the same
// device and inode, size, and modification and change times to the
// nanosecond. A file changed within the file system's timestamp granularity
// of the moment it is looked at could change again without a new time: it
// is not settled, and a stamp that is not settled matches nothing.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool settled = false;
  bool operator==(const FileStamp&) const = default;
};

// Whether two looks at a file saw it unchanged.
inline bool SameSettledFile(const FileStamp& a, const FileStamp& b) {
  return a.settled && b.settled && a == b;
}

class Files {
 public:
  virtual ~Files() = default;
  // Opens an existing regular file. Anything else (a directory, a pipe, a
  // device) is refused with 75, and a pipe is refused without waiting for a
  // writer.
  virtual std::unique_ptr<ReadableFile> OpenRead(const std::filesystem::path& path) = 0;
  // Opens a regular file for appending, creating it when it is missing.
  virtual std::unique_ptr<AppendableFile> OpenAppend(const std::filesystem::path& path) = 0;
  // Puts the bytes in the file at a path, whole: written to a new file
  // beside it, then renamed over it, so that a reader sees the old file or
  // the new one and never a part. The new file takes the old one's
  // permissions (a new one: 0644 less the umask). On a failure the old file
  // stays as it was and nothing is left beside it.
  virtual void ReplaceWhole(const std::filesystem::path& path, std::string_view bytes) = 0;

  // What the entry at a path is; nothing when there is no entry or it cannot
  // be looked at. A link is the kind of what it points to; a link that
  // points nowhere is Other.
  virtual std::optional<FileKind> Kind(const std::filesystem::path& path) = 0;
  // The names in a directory, in no particular order ("." and ".." left
  // out); nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) = 0;
  // Whether the names in a directory may be read, asked without reading
  // them.
  virtual bool CanList(const std::filesystem::path& directory) = 0;
  // The stamp of the file a path names (a link followed); nothing when it
  // cannot be looked at.
  virtual std::optional<FileStamp> Stamp(const std::filesystem::path& path) = 0;
};

}  // namespace novra
