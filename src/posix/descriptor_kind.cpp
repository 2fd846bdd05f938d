#include "posix/descriptor_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace novra {

namespace {

// The start of a small /proc file, or nothing.
std::optional<std::string> ReadProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  const ssize_t length = ::read(fd, text, sizeof text);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

// The parent in a /proc/PID/stat line: the field after the state, past the
// name in parentheses (which may hold blanks and parentheses itself).
std::optional<pid_t> ParentOf(pid_t process) {
  const std::optional<std::string> stat = ReadProcFile("/proc/" + std::to_string(process) + "/stat");
  if (!stat) return std::nullopt;
  const std::size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(nameEnd + 1);
  const auto skipBlanks = [&rest] {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  };
  skipBlanks();
  rest.remove_prefix(std::min(rest.find(' '), rest.size()));  // the state
  skipBlanks();
  long parent = 0;
  const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (failure != std::errc{} || parent <= 0) return std::nullopt;
  return static_cast<pid_t>(parent);
}

// The sysop typed the command: the door is the foreground job of a shell
// with job control, in the session that owns the terminal.
bool ForegroundJobOnTerminal(int fd) {
  const pid_t session = ::tcgetsid(fd);
  if (session < 0 || session != ::getsid(0)) return false;
  const pid_t group = ::getpgrp();
  return group != session && ::tcgetpgrp(fd) == group;
}

bool IsMultiplexerName(std::string_view name) {
  while (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return name.starts_with("tmux") || name == "screen" || name == "SCREEN";
}

// The terminal's session was started by a tmux or screen server that runs
// as the door's own user: a window the sysop opened.
bool SessionOfOwnMultiplexer(int fd) {
  const pid_t session = ::tcgetsid(fd);
  if (session <= 0 || session != ::getsid(0)) return false;
  const std::optional<pid_t> server = ParentOf(session);
  if (!server) return false;
  const std::string serverDirectory = "/proc/" + std::to_string(*server);
  struct stat owner {};
  if (::stat(serverDirectory.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) return false;
  const std::optional<std::string> name = ReadProcFile(serverDirectory + "/comm");
  return name && IsMultiplexerName(*name);
}

}  // namespace

DescriptorKind KindOf(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return DescriptorKind::Closed;
  if (S_ISSOCK(info.st_mode)) return DescriptorKind::Socket;
  if (S_ISFIFO(info.st_mode)) return DescriptorKind::Pipe;
  if (S_ISCHR(info.st_mode)) {
    if (::isatty(fd) != 0) return DescriptorKind::Terminal;
    // EIO, not ENOTTY: a terminal whose other end has closed.
    if (errno == EIO) return DescriptorKind::Terminal;
  }
  return DescriptorKind::Other;
}

bool IsLineKind(DescriptorKind kind) {
  return kind == DescriptorKind::Terminal || kind == DescriptorKind::Socket ||
         kind == DescriptorKind::Pipe;
}

StreamsOwner StandardStreamsOwner() {
  const DescriptorKind input = KindOf(STDIN_FILENO);
  if (!IsLineKind(input)) return StreamsOwner::NoLine;
  if (input != DescriptorKind::Terminal) return StreamsOwner::MaybeCaller;
  if (ForegroundJobOnTerminal(STDIN_FILENO) || SessionOfOwnMultiplexer(STDIN_FILENO)) {
    return StreamsOwner::Sysop;
  }
  return StreamsOwner::MaybeCaller;
}

}  // namespace novra
