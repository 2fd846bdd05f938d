#include "posix/sysop_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "posix/descriptor_kind.h"
#include "posix/signals.h"

namespace novra {

SysopTerminal::SysopTerminal(int fd, std::string devicePath, bool standardStreams,
                             const termios& saved)
    : fd_(fd),
      devicePath_(std::move(devicePath)),
      standardStreams_(standardStreams),
      saved_(saved) {}

namespace {

// The controlling terminal in a /proc/PID/stat line (its seventh field, the
// second name in parentheses may hold blanks and parentheses), as a device
// number; 0 for none.
dev_t ControllingTerminalOf(std::string_view statLine) {
  const std::size_t nameEnd = statLine.rfind(')');
  if (nameEnd == std::string_view::npos) return 0;
  std::string_view rest = statLine.substr(nameEnd + 1);
  // state, parent, process group, session, then the terminal
  for (int field = 0; field < 4; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    rest.remove_prefix(std::min(rest.find(' '), rest.size()));
  }
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  long long encoded = 0;
  const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), encoded);
  if (failure != std::errc{} || encoded <= 0) return 0;
  // Major in bits 8 to 15, minor in bits 0 to 7 and 20 to 31.
  const auto bits = static_cast<unsigned long long>(encoded);
  return makedev((bits >> 8) & 0xFFF, (bits & 0xFF) | ((bits >> 12) & 0xFFF00));
}

// True when some process has the terminal as its controlling terminal: a
// session lives on it, whoever's it is.
bool SomeoneControls(dev_t terminal) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;  // cannot tell: not the door's to take
  bool found = false;
  char stat[4096];
  while (!found) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // ended meanwhile
    const ssize_t length = ::read(fd, stat, sizeof stat);
    ::close(fd);
    if (length > 0) {
      found = ControllingTerminalOf(std::string_view(stat, static_cast<std::size_t>(length))) ==
              terminal;
    }
  }
  ::closedir(proc);
  return found;
}

// Why the door may not take this terminal as its console, or empty.
std::string ClaimRefusal(int fd) {
  struct stat device {};
  if (::fstat(fd, &device) != 0) return std::strerror(errno);
  if (device.st_uid != ::geteuid() && SomeoneControls(device.st_rdev)) {
    return "another user's terminal, in use by a session";
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? std::string(kConsoleInUse) : std::strerror(errno);
  }
  return {};
}

}  // namespace

termios ModeToGiveBack(const termios& found) {
  const tcflag_t lineEditing = ICANON | ECHO;
  if ((found.c_lflag & lineEditing) != 0) return found;
  // Neither line editing nor echo: a door (or another full-screen program)
  // that was killed left it raw. Kept as found, the sysop's terminal would
  // stay raw after this door too.
  termios sane = found;
  sane.c_iflag |= BRKINT | ICRNL | IXON | IMAXBEL;
  sane.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR);
  sane.c_oflag |= OPOST | ONLCR;
  sane.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ISIG | IEXTEN;
  sane.c_lflag &= ~static_cast<tcflag_t>(ECHONL);
  sane.c_cflag |= CREAD;
  sane.c_cc[VMIN] = 1;
  sane.c_cc[VTIME] = 0;
  return sane;
}

std::unique_ptr<SysopTerminal> SysopTerminal::Open(const std::string& devicePath,
                                                   bool standardStreams, std::string* error,
                                                   bool claim) {
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    if (error) *error = "not a terminal";
    ::close(fd);
    return nullptr;
  }
  // Checked before the terminal's mode is touched. The lock goes with the
  // descriptor: it lasts until the terminal is released or the door ends.
  if (claim) {
    if (std::string refusal = ClaimRefusal(fd); !refusal.empty()) {
      if (error) *error = std::move(refusal);
      ::close(fd);
      return nullptr;
    }
  }
  auto terminal =
      std::make_unique<SysopTerminal>(fd, devicePath, standardStreams, ModeToGiveBack(saved));
  terminal->EnterRawMode();
  return terminal;
}

SysopTerminal::~SysopTerminal() {
  Release();
}

void SysopTerminal::EnterRawMode() {
  if (fd_ < 0 || raw_) return;
  termios raw = saved_;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Held in the door's mode even if the device refused it, so that the
  // display keeps drawing.
  ::tcsetattr(fd_, TCSANOW, &raw);
  raw_ = true;
  SetEmergencyTerminalRestore(EmergencyRestore::SysopTerminal, fd_, &saved_);
}

void SysopTerminal::RestoreMode() {
  if (fd_ < 0 || !raw_) return;
  SetEmergencyTerminalRestore(EmergencyRestore::SysopTerminal, -1, nullptr);
  ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void SysopTerminal::Release() {
  if (fd_ < 0) return;
  RestoreMode();
  ::close(fd_);
  fd_ = -1;
}

// A hung-up device may still take the mode back: try, then let go.
void SysopTerminal::MarkLost() {
  Release();
}

TerminalSize SysopTerminal::Size() const {
  winsize size{};
  if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return TerminalSize{size.ws_row, size.ws_col};
  }
  return TerminalSize{};
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path that opens the terminal on fd anew.
std::string TerminalPathOf(int fd) {
  char name[256];
  if (::ttyname_r(fd, name, sizeof name) == 0) return name;
  return "/proc/self/fd/" + std::to_string(fd);
}

bool OnStandardStreams(const char* devicePath) {
  struct stat device {};
  if (::stat(devicePath, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat stream {};
    if (::fstat(fd, &stream) == 0 && S_ISCHR(stream.st_mode) && stream.st_rdev == device.st_rdev) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<SysopTerminal> OpenSysopTerminal(std::string* complaint) {
  const char* named = std::getenv("NOVRA_CONSOLE");
  if (named != nullptr && *named != '\0') {
    // NOVRA_CONSOLE may name the very terminal on standard input or output:
    // it is then given up as well should that be the caller's line, so that
    // the caller's keys are never taken for the sysop's.
    std::string error;
    std::shared_ptr<SysopTerminal> terminal =
        SysopTerminal::Open(named, OnStandardStreams(named), &error, true);
    if (!terminal && complaint) {
      *complaint = std::string("NOVRA_CONSOLE=") + named + (error == kConsoleInUse ? " " : ": ") +
                   error + "; running without a sysop terminal";
    }
    return terminal;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return nullptr;
  struct stat in {
  }, out{};
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return nullptr;
  if (in.st_rdev != out.st_rdev) return nullptr;
  return SysopTerminal::Open(TerminalPathOf(STDOUT_FILENO), true);
}

bool StandardErrorIsCallersLine() {
  struct stat err {
  }, in{}, out{};
  if (::fstat(STDERR_FILENO, &err) != 0) return true;  // nowhere to write anyway
  const bool inOpen = ::fstat(STDIN_FILENO, &in) == 0;
  const bool outOpen = ::fstat(STDOUT_FILENO, &out) == 0;
  if (!inOpen || !outOpen) return false;
  if (!IsLineKind(KindOf(STDIN_FILENO))) return false;
  // The same terminal may be open under two names (/dev/tty, /dev/pts/N).
  const auto sameDevice = [&](const struct stat& other) {
    return S_ISCHR(err.st_mode) && S_ISCHR(other.st_mode) && err.st_rdev == other.st_rdev;
  };
  return SameFile(err, in) || SameFile(err, out) || sameDevice(in) || sameDevice(out);
}

bool MonochromeRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace novra
