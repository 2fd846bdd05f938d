#include "posix/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "posix/system_error.h"

namespace novra {

namespace fs = std::filesystem;

// The kernel's list of locks (/proc/locks) shows a blocked request as
// "N: -> POSIX  ADVISORY  WRITE pid major:minor:inode start end".
bool LockListShowsWaitingWriter(int listFd, std::uint64_t device, std::uint64_t inode) {
  char file[64];
  std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(static_cast<dev_t>(device)),
                minor(static_cast<dev_t>(device)), static_cast<unsigned long long>(inode));
  const auto waitingWriter = [&](std::string_view line) {
    return line.find(" -> ") != std::string_view::npos &&
           line.find(" WRITE ") != std::string_view::npos &&
           line.find(file) != std::string_view::npos;
  };
  // A line is far shorter than the buffer; one that fills it is no lock's.
  char buffer[4096];
  std::size_t held = 0;
  bool overlong = false;
  for (;;) {
    const ssize_t got = ::read(listFd, buffer + held, sizeof buffer - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::string_view text(buffer, held + static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      if (!overlong && waitingWriter(text.substr(start, end - start))) return true;
      overlong = false;
    }
    held = text.size() - start;
    if (held == sizeof buffer) {
      overlong = true;
      held = 0;
    }
    std::memmove(buffer, buffer + start, held);
  }
  // The last line may have no end.
  return !overlong && waitingWriter(std::string_view(buffer, held));
}

bool AnotherHoldsALock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &whole) == 0) return whole.l_type != F_UNLCK;
  whole.l_type = F_WRLCK;
  whole.l_start = 0;
  whole.l_len = 0;
#endif
  // Unanswered: as if held, so that the list is looked through.
  if (::fcntl(fd, F_GETLK, &whole) != 0) return true;
  return whole.l_type != F_UNLCK;
}

bool AnotherWritesTheRange(int fd, std::int64_t offset, std::int64_t length) {
  struct flock range {};
  range.l_type = F_RDLCK;  // only a write lock is in a reader's way
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
#ifdef F_OFD_GETLK
  if (::fcntl(fd, F_OFD_GETLK, &range) == 0) return range.l_type != F_UNLCK;
  range.l_type = F_RDLCK;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
#endif
  if (::fcntl(fd, F_GETLK, &range) != 0) return true;  // unanswered: as if written
  return range.l_type != F_UNLCK;
}

std::int64_t FileTimesSettleNs(std::int64_t fileSystem, std::int64_t modifiedNs,
                               std::int64_t changedNs, std::int64_t tickNs) {
  // The local file systems that keep times to the nanosecond (ext4, XFS,
  // Btrfs, tmpfs, F2FS, ZFS, bcachefs, overlayfs): a write takes the
  // kernel's coarse clock, which lags by up to a tick.
  constexpr std::array<std::int64_t, 8> kFineTimes = {0xEF53,     0x58465342, 0x9123683E,
                                                      0x01021994, 0xF2F52010, 0x2FC12FC1,
                                                      0xCA451A4E, 0x794C7630};
  constexpr std::int64_t kSecond = 1'000'000'000;
  // Times in whole seconds are kept to the second or two (FAT, ext4's small
  // inodes); so are those of a network's or an unknown file system.
  constexpr std::int64_t kCoarse = 2 * kSecond;
  const bool fine = std::find(kFineTimes.begin(), kFineTimes.end(), fileSystem) != kFineTimes.end();
  if (!fine || (modifiedNs % kSecond == 0 && changedNs % kSecond == 0)) return kCoarse;
  constexpr std::int64_t kLeastNs = 10'000'000;
  return std::max(2 * tickNs, kLeastNs);
}

std::int64_t FileSystemTypeOf(FileSystemTypes& types, std::uint64_t device,
                              const std::function<std::optional<std::int64_t>()>& ask) {
  for (const auto& [known, type] : types.known) {
    if (known == device) return type;
  }
  const std::optional<std::int64_t> type = ask();
  if (!type) return 0;
  types.known.emplace_back(device, *type);
  return *type;
}

namespace {

// A descriptor owned for the life of the file object.
class Descriptor {
 public:
  Descriptor(const fs::path& path, int flags, mode_t mode = 0) {
    do {
      fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowErrno("open " + path.string());
  }
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes every byte to the descriptor.
void WriteAll(int fd, std::string_view bytes, const fs::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("write " + path.string());
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// The length of an open regular file; anything else is refused.
std::int64_t RegularFileSize(int fd, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno("stat " + path.string());
  if (!S_ISREG(info.st_mode)) {
    throw DoorError(ErrorCode::PathFileAccessError, path.string() + " is not a regular file");
  }
  return static_cast<std::int64_t>(info.st_size);
}

// A lock of a byte range, held while it lives: an open file description
// lock where the kernel has them (so that closing another descriptor of the
// file cannot drop it), else a process lock. Taken without blocking; a
// conflicting lock is retried a few times about a millisecond apart, then
// given up, so that a host never waits for the door and the door never waits
// long for a host. A length of 0 locks to the end of the file, however long
// it grows.
// A host's writer holds a record for a moment; another node appending to the
// log holds it for one line.
constexpr int kSharedReadTries = 5;
constexpr int kAppendLockTries = 50;

class RangeLock {
 public:
  RangeLock(int fd, short type, std::int64_t offset, std::int64_t length, int tries) : fd_(fd) {
    region_.l_type = type;
    region_.l_whence = SEEK_SET;
    region_.l_start = static_cast<off_t>(offset);
    region_.l_len = static_cast<off_t>(length);
    for (int attempt = 0; attempt < tries && command_ == 0; ++attempt) {
      if (attempt > 0) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
      }
      if (TryLock()) return;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return;
    }
  }
  ~RangeLock() {
    if (command_ == 0) return;
    region_.l_type = F_UNLCK;
    ::fcntl(fd_, command_, &region_);
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  bool Held() const { return command_ != 0; }

 private:
  bool TryLock() {
#ifdef F_OFD_SETLK
    if (::fcntl(fd_, F_OFD_SETLK, &region_) == 0) {
      command_ = F_OFD_SETLK;
      return true;
    }
    if (errno != EINVAL) return false;
#endif
    if (::fcntl(fd_, F_SETLK, &region_) == 0) {
      command_ = F_SETLK;
      return true;
    }
    return false;
  }

  int fd_;
  int command_ = 0;
  struct flock region_ {};
};

// The kernel keeps no queue for these locks: a host waiting for a lock of
// the whole file would wait for as long as doors keep taking shared locks
// of its records, seconds with many doors reading. So a door takes no new
// lock while a writer waits for the file, for a bounded while: the locks
// held now end within a read, and the writer gets in.
constexpr int kWriterWaitChecksMs = 100;

bool AWriterWaitsFor(dev_t device, ino_t inode) {
  const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool waits = LockListShowsWaitingWriter(fd, device, inode);
  ::close(fd);
  return waits;
}

// Whether a writer was waiting and has been let in.
bool LetAWaitingWriterIn(int fd) {
  if (!AnotherHoldsALock(fd)) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  const timespec pause{0, 1000000};
  bool waited = false;
  for (int check = 0; check < kWriterWaitChecksMs && AWriterWaitsFor(info.st_dev, info.st_ino);
       ++check) {
    waited = true;
    ::nanosleep(&pause, nullptr);
  }
  // A writer woken when the last lock went is listed neither as waiting nor
  // as holding until it runs: it gets a moment to take the file.
  if (waited) ::nanosleep(&pause, nullptr);
  return waited;
}

class PosixReadableFile final : public ReadableFile {
 public:
  // Without waiting: a pipe in the file's place would otherwise hold the
  // door until something writes to it; it is refused as no regular file.
  explicit PosixReadableFile(const fs::path& path)
      : path_(path), fd_(path, O_RDONLY | O_NONBLOCK), size_(RegularFileSize(fd_.Get(), path)) {}

  std::int64_t Size() const override { return size_; }

  std::size_t ReadAt(std::int64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_.Get(), buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("read " + path_.string());
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::size_t ReadAtShared(std::int64_t offset, std::span<char> buffer) override {
    if (buffer.empty()) return 0;
    // A writer let in is given the time of its write, as long as the wait
    // that let it in: a read beside it could see a record half written. So
    // is a writer found at work on these records when the short tries are
    // up (it took the file between the look and the lock).
    const int fd = fd_.Get();
    const auto length = static_cast<std::int64_t>(buffer.size());
    const int tries = LetAWaitingWriterIn(fd) ? kWriterWaitChecksMs : kSharedReadTries;
    std::optional<RangeLock> lock;
    lock.emplace(fd, F_RDLCK, offset, length, tries);
    if (!lock->Held() && AnotherWritesTheRange(fd, offset, length)) {
      lock.emplace(fd, F_RDLCK, offset, length, kWriterWaitChecksMs);
    }
    return ReadAt(offset, buffer);
  }

 private:
  fs::path path_;
  Descriptor fd_;
  std::int64_t size_;
};

class PosixAppendableFile final : public AppendableFile {
 public:
  // Without waiting, as above: a pipe in the file's place must not hold the door.
  // The whole file is locked while it is open, and its length read under the
  // lock: another node's line cannot land between that length and a take-back.
  explicit PosixAppendableFile(const fs::path& path)
      : path_(path),
        fd_(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644),
        lock_(fd_.Get(), F_WRLCK, 0, 0, kAppendLockTries),
        size_(RegularFileSize(fd_.Get(), path)) {}

  std::int64_t Size() const override { return size_; }

  void Append(std::string_view bytes) override { WriteAll(fd_.Get(), bytes, path_); }

  void Truncate(std::int64_t length) override {
    int result;
    do {
      result = ::ftruncate(fd_.Get(), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) ThrowErrno("truncate " + path_.string());
  }

 private:
  fs::path path_;
  Descriptor fd_;
  RangeLock lock_;
  std::int64_t size_;
};

}  // namespace

std::unique_ptr<ReadableFile> PosixFiles::OpenRead(const fs::path& path) {
  return std::make_unique<PosixReadableFile>(path);
}

std::unique_ptr<AppendableFile> PosixFiles::OpenAppend(const fs::path& path) {
  return std::make_unique<PosixAppendableFile>(path);
}

namespace {

// The new file beside the old one, removed again unless it was renamed.
class ReplacementFile {
 public:
  explicit ReplacementFile(const fs::path& target)
      : path_(target.parent_path() /
              ("." + target.filename().string() + "." + std::to_string(::getpid()) + "~")) {
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A leftover of a run of the same number that was killed.
    ::unlink(path_.c_str());
    do {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowErrno("create " + path_.string());
    if (replacing && ::fchmod(fd_, old.st_mode & 07777) != 0) Fail("chmod");
  }
  ~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void Write(std::string_view bytes) { WriteAll(fd_, bytes, path_); }
  // On the disk before the rename, so that a crash leaves the old file or
  // the whole new one.
  void RenameOver(const fs::path& target) {
    if (::fsync(fd_) != 0) Fail("sync");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("close");
    if (::rename(path_.c_str(), target.c_str()) != 0) ThrowErrno("rename to " + target.string());
    renamed_ = true;
  }

 private:
  [[noreturn]] void Fail(const char* what) { ThrowErrno(std::string(what) + " " + path_.string()); }

  fs::path path_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

void PosixFiles::ReplaceWhole(const fs::path& path, std::string_view bytes) {
  ReplacementFile file(path);
  file.Write(bytes);
  file.RenameOver(path);
}

std::optional<FileKind> PosixFiles::Kind(const fs::path& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return std::nullopt;
  // A link is what it points to; a dangling one exists but is neither.
  if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &entry) != 0) return FileKind::Other;
  if (S_ISREG(entry.st_mode)) return FileKind::RegularFile;
  if (S_ISDIR(entry.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

std::optional<std::vector<std::string>> PosixFiles::ListDirectory(const fs::path& directory) {
  // readdir straight: start-up lists every folder of the drop file's path,
  // and the names are all it needs.
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(directory.c_str()), ::closedir);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(entries.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

bool PosixFiles::CanList(const fs::path& directory) {
  return ::faccessat(AT_FDCWD, directory.c_str(), R_OK, AT_EACCESS) == 0;
}

std::optional<FileStamp> PosixFiles::Stamp(const fs::path& path) {
  struct stat entry {};
  if (::stat(path.c_str(), &entry) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
  };
  FileStamp stamp{static_cast<std::uint64_t>(entry.st_dev),
                  static_cast<std::uint64_t>(entry.st_ino),
                  static_cast<std::int64_t>(entry.st_size),
                  nanoseconds(entry.st_mtim),
                  nanoseconds(entry.st_ctim),
                  false};
  // Stamped before a pass: its times are judged against the moment the pass
  // begins, by the file system's own granularity.
  const std::int64_t fileSystem =
      FileSystemTypeOf(fileSystems_, stamp.device, [&]() -> std::optional<std::int64_t> {
        struct statfs system {};
        if (::statfs(path.c_str(), &system) != 0) return std::nullopt;
        return static_cast<std::int64_t>(system.f_type);
      });
  timespec tick{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = timespec{0, 10'000'000};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  stamp.settled = nanoseconds(now) - std::max(stamp.modifiedNs, stamp.changedNs) >=
                  FileTimesSettleNs(fileSystem, stamp.modifiedNs, stamp.changedNs,
                                    nanoseconds(tick));
  return stamp;
}

}  // namespace novra
