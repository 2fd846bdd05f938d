// The serial device: the door opens COM<n> itself. Speed and character
// format stay as the host left them; neither open nor close touches the
// modem (CLOCAL set, HUPCL cleared).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/door_error.h"
#include "platform/clock.h"
#include "posix/comm_descriptor_line.h"
#include "posix/comm_lines.h"
#include "posix/raw_line.h"

namespace novra {

namespace {

// The raw line with the found speed, character size, parity and stop bits;
// neither open nor close touches the modem.
termios SerialSettings(const termios& found, int handshake) {
  termios settings = RawLineSettings(found, handshake);
  settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  settings.c_cflag |= CLOCAL | CREAD;
  return settings;
}

// The device, the step that failed and the system's reason, for the sysop;
// an opened descriptor is closed first.
[[noreturn]] void ThrowUnavailable(const char* step, const std::string& path, int fd) {
  const int error = errno;
  if (fd >= 0) close(fd);
  throw DoorError(ErrorCode::DeviceUnavailable,
                  std::string(step) + " " + path + ": " + std::strerror(error));
}

class SerialDeviceLine final : public DescriptorLine {
 public:
  SerialDeviceLine(int fd, const termios& found, std::string path, LineTuning tuning)
      : DescriptorLine(fd, fd, std::move(tuning)), found_(found), path_(std::move(path)) {
    int status = 0;
    // A device without modem lines (a pty) answers no modem status; its
    // carrier is then only the other end closing.
    hasModemLines_ = ioctl(fd, TIOCMGET, &status) == 0;
    if (hasModemLines_) {
      int raise = TIOCM_DTR | TIOCM_RTS;
      ioctl(fd, TIOCMBIS, &raise);
    }
  }

  ~SerialDeviceLine() override { Close(); }

  // The kernel tells nothing when the modem's carrier drops (CLOCAL is
  // set): a wait looks at it every tick.
  int WaitLimitMs() const override { return hasModemLines_ ? kTickMilliseconds : -1; }

  std::string Describe() const override {
    return "serial " + path_ + (hasModemLines_ ? "" : " (no modem lines)");
  }

  void SetDtr(bool on) override {
    if (closed_) return;
    Flush();  // what was said before the hang-up goes first
    int dtr = TIOCM_DTR;
    ioctl(receiveFd_, on ? TIOCMBIS : TIOCMBIC, &dtr);
  }

  // The settings found at open come back, but HUPCL stays cleared, so that
  // closing the device does not drop DTR and hang up the caller.
  void Close() override {
    if (closed_) return;
    Flush();
    closed_ = true;
    StopUsingDescriptors();
    termios restored = found_;
    restored.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(receiveFd_, TCSANOW, &restored);
    close(receiveFd_);
  }

 private:
  bool ModemCarrierDown() override {
    if (!hasModemLines_ || closed_) return false;
    int status = 0;
    if (ioctl(receiveFd_, TIOCMGET, &status) != 0) return false;
    return (status & TIOCM_CAR) == 0;
  }

  termios found_;
  std::string path_;
  bool hasModemLines_ = false;
  bool closed_ = false;
};

}  // namespace

std::string SerialDevicePath(int port) {
  if (port >= 1 && port <= 9) {
    const std::string variable = "NOVRA_COM" + std::to_string(port);
    if (const char* named = std::getenv(variable.c_str()); named != nullptr && *named != '\0') {
      return named;
    }
  }
  if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
  return {};
}

std::unique_ptr<CommLine> OpenSerialDeviceAt(const std::string& path, int handshake,
                                             LineTuning tuning) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowUnavailable("open", path, fd);
  termios found{};
  // A file that is no terminal answers ENOTTY here.
  if (tcgetattr(fd, &found) != 0) ThrowUnavailable("serial settings of", path, fd);
  const termios settings = SerialSettings(found, handshake);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) ThrowUnavailable("serial settings of", path, fd);
  return std::make_unique<SerialDeviceLine>(fd, found, path, std::move(tuning));
}

}  // namespace novra
