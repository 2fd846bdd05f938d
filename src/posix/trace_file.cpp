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

class TraceFile final : public TraceLog {
 public:
  explicit TraceFile(int fd) : fd_(fd), pid_(static_cast<long>(::getpid())) {}
  ~TraceFile() override { ::close(fd_); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // One write a line: appends of several nodes to one file do not mix
  // within a line. A failing write loses the line and nothing else.
  void Write(std::string_view event) override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const int length =
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] ",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, now.tv_nsec / 1000000, pid_);
    line_.assign(stamp, static_cast<std::size_t>(length));
    line_.append(event);
    line_.push_back('\n');
    std::size_t done = 0;
    while (done < line_.size()) {
      const ssize_t wrote = ::write(fd_, line_.data() + done, line_.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }

 private:
  int fd_;
  long pid_;
  std::string line_;
};

// A trace is lines of printable ASCII. Every file the door reads (a drop
// file's CR LF lines, a tab-separated or binary user base) holds other bytes.
bool LooksLikeATrace(std::string_view head) {
  for (const char byte : head) {
    if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TraceLog> OpenTraceFile(const std::string& path, std::string& complaint) {
  // Without O_NONBLOCK the open of a pipe would wait for a reader.
  int fd;
  do {
    fd =
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    complaint = "NOVRA_TRACE: cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    complaint = "NOVRA_TRACE: " + path + " is not a regular file";
    return nullptr;
  }
  // Appending to the user base or the drop file, named by mistake, would
  // corrupt it.
  if (info.st_size > 0) {
    char head[4096];
    ssize_t got;
    do {
      got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 || !LooksLikeATrace(std::string_view(head, static_cast<std::size_t>(got)))) {
      ::close(fd);
      complaint =
          "NOVRA_TRACE: " + path + " holds something other than a trace; not appending to it";
      return nullptr;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<TraceFile>(fd);
}

}  // namespace novra
