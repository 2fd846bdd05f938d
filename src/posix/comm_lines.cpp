#include "posix/comm_lines.h"

#include <unistd.h>

#include <string>

#include "errors/door_error.h"
#include "posix/descriptor_kind.h"
#include "posix/signals.h"

namespace novra {

namespace {

class PosixLineProvider final : public LineProvider {
 public:
  explicit PosixLineProvider(std::function<void()> beforeInheritedLineOpens)
      : beforeInheritedLineOpens_(std::move(beforeInheritedLineOpens)) {}

  bool InheritedLinePresent() override {
    return InheritedLinePresentOn(STDIN_FILENO, STDOUT_FILENO);
  }

  std::unique_ptr<CommLine> OpenInheritedLine(int handshake) override {
    if (beforeInheritedLineOpens_) beforeInheritedLineOpens_();
    return OpenInheritedLineOn(STDIN_FILENO, STDOUT_FILENO, handshake, DefaultLineTuning());
  }

  // The kernel owns the interrupt: the IRQ is accepted and not used.
  std::unique_ptr<CommLine> OpenSerialDevice(int port, int, int handshake) override {
    const std::string path = SerialDevicePath(port);
    if (path.empty()) {
      throw DoorError(ErrorCode::DeviceUnavailable,
                      "COM" + std::to_string(port) +
                          ": no serial device (NOVRA_COM1 to NOVRA_COM9 name the devices)");
    }
    return OpenSerialDeviceAt(path, handshake, DefaultLineTuning());
  }

  StreamsOwner StandardStreamsOwner() override { return novra::StandardStreamsOwner(); }

  void TellStartFailure(std::string_view text) override {
    TellInheritedLineOn(STDIN_FILENO, STDOUT_FILENO, text);
  }

 private:
  std::function<void()> beforeInheritedLineOpens_;
};

}  // namespace

LineTuning DefaultLineTuning() {
  LineTuning tuning;
  tuning.hangupSignalled = HangupSignalled;
  tuning.leavingSignalled = LeavingSignalled;
  return tuning;
}

std::unique_ptr<LineProvider> MakePosixLineProvider(
    std::function<void()> beforeInheritedLineOpens) {
  return std::make_unique<PosixLineProvider>(std::move(beforeInheritedLineOpens));
}

}  // namespace novra
