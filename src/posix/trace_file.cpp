#include "posix/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace novra {

namespace {

// "2026-12-26 05:47:12.345 [4711] ": the stamp that opens every line.
std::string Stamp(long pid) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char stamp[64];
  const int length = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] ",
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec,
                                   now.tv_nsec / 1000000, pid);
  return std::string(stamp, static_cast<std::size_t>(length));
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

class TraceFile final : public TraceLog {
 public:
  explicit TraceFile(int fd) : fd_(fd), pid_(static_cast<long>(::getpid())) {}
  ~TraceFile() override { ::close(fd_); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // One write a line: appends of several nodes to one file do not mix
  // within a line. A failing write loses the line and nothing else.
  void Write(std::string_view event) override {
    line_ = Stamp(pid_);
    line_.append(event);
    line_.push_back('\n');
    WriteAll(fd_, line_);
  }

 private:
  int fd_;
  long pid_;
  std::string line_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t at = from; at < from + count; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
  }
  return true;
}

// The door's own trace opens with a stamped line ("2026-12-26 05:47:12.345
// [4711] ...") and holds lines of printable ASCII. A drop file, a user base
// (even an empty one) or any other text does not.
bool IsTheDoorsTrace(std::string_view head) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd [";
  if (head.size() <= kShape.size()) return false;
  for (std::size_t at = 0; at < kShape.size(); ++at) {
    if (kShape[at] == 'd' ? !Digits(head, at, 1) : head[at] != kShape[at]) return false;
  }
  std::size_t at = kShape.size();
  while (Digits(head, at, 1)) ++at;
  if (at == kShape.size() || head.substr(at, 2) != "] ") return false;
  for (const char byte : head) {
    if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new trace file appears whole, its first line already in it: made
// unnamed in the folder and linked in under its name, which fails when the
// name is taken (a file, a symbolic link, dangling or not). So a second
// node never finds an empty file it would take for someone else's. errno
// says why when it fails.
enum class Creation { kMade, kNameTaken, kFailed };

Creation CreateTrace(const std::string& path, int& fd) {
  fd = OpenRetrying(Folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string first = Stamp(static_cast<long>(::getpid())) + "trace: a new file\n";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!WriteAll(fd, first)) {
      ::close(fd);
      return Creation::kFailed;
    }
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_APPEND);
      return Creation::kMade;
    }
    const int failure = errno;
    ::close(fd);
    errno = failure;
    if (failure == EEXIST) return Creation::kNameTaken;
    // Without /proc the unnamed file cannot be linked: made by name below.
    if (failure != ENOENT) return Creation::kFailed;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Creation::kFailed;
  }
  // A file system without unnamed files: the name taken at once, the first
  // line written straight after it.
  fd = OpenRetrying(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Creation::kNameTaken : Creation::kFailed;
  WriteAll(fd, Stamp(static_cast<long>(::getpid())) + "trace: a new file\n");
  return Creation::kMade;
}

// The named file is read first, and opened to append only when it is the
// door's own trace; a symbolic link is not followed. Without O_NONBLOCK the
// open of a pipe would wait for a writer.
std::unique_ptr<TraceLog> OpenExistingTrace(const std::string& path, int reading,
                                            std::string& complaint) {
  struct stat read {};
  if (::fstat(reading, &read) != 0 || !S_ISREG(read.st_mode)) {
    ::close(reading);
    complaint = "NOVRA_TRACE: " + path + " is not a regular file";
    return nullptr;
  }
  char head[4096];
  ssize_t got;
  do {
    got = ::pread(reading, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  ::close(reading);
  if (got < 0 || !IsTheDoorsTrace(std::string_view(head, static_cast<std::size_t>(got)))) {
    complaint = "NOVRA_TRACE: " + path + " is not a trace of this door; not appending to it";
    return nullptr;
  }
  const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY |
                                                O_NONBLOCK | O_CLOEXEC);
  struct stat opened {};
  if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != read.st_dev ||
      opened.st_ino != read.st_ino) {
    if (fd >= 0) ::close(fd);
    complaint = "NOVRA_TRACE: " + path + " changed while it was opened; not appending to it";
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<TraceFile>(fd);
}

}  // namespace

std::unique_ptr<TraceLog> OpenTraceFile(const std::string& path, std::string& complaint) {
  // Twice at most: a name another node takes between the two looks is its
  // new trace.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int reading =
        OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reading >= 0) return OpenExistingTrace(path, reading, complaint);
    if (errno == ELOOP) {
      complaint = "NOVRA_TRACE: " + path + " is a symbolic link; not following it";
      return nullptr;
    }
    if (errno != ENOENT) break;
    int fd = -1;
    const Creation made = CreateTrace(path, fd);
    if (made == Creation::kMade) return std::make_unique<TraceFile>(fd);
    if (made == Creation::kFailed) break;
  }
  complaint = "NOVRA_TRACE: cannot open " + path + ": " + std::strerror(errno);
  return nullptr;
}

}  // namespace novra
