/*
 * Builds the backends one run of the door uses and gathers them in a Platform record, which only
 * refers to them, so they must live as long as it does.
 */
#include "door/platform/posix_platform.h"

#include <iostream>

#include "door/platform/comm_posix.h"
#include "door/platform/posix_signals.h"

namespace novra {

namespace {

// Until the terminal display exists: start-up complaints as plain lines on
// standard error.
class PlainDisplay final : public Display {
 public:
  void Flush(const Screen&) override {}
  void Suspend() override {}
  void Resume(const Screen&) override {}
  bool Headless() const override { return true; }
  void EchoLine(std::string_view text) override { std::cerr << text << '\n' << std::flush; }
  // The class TerminalDisplay also reports when it is not monochrome.
  int DisplayClass() const override { return 6; }
};

class NoShell final : public Shell {
 public:
  // Returns at once, so RunDosShell goes straight on to redraw the status rows and send the caller
  // its closing message.
  void RunInteractive() override {}
};

}  // namespace

PosixPlatform::PosixPlatform()
    : clock_(std::make_unique<PosixClock>()),
      display_(std::make_unique<PlainDisplay>()),
      keyboard_(std::make_unique<NoKeyboard>()),
      lines_(MakePosixLineProvider({})),
      multitasker_(std::make_unique<PosixMultitasker>()),
      shell_(std::make_unique<NoShell>()) {
  // Process-wide: from here on SIGHUP and SIGTERM set flags instead of ending the process.
  InstallSignalHandlers();
  platform_ = std::make_unique<Platform>(
      Platform{*clock_, *keyboard_, *display_, *lines_, *multitasker_, *shell_, "."});
}

PosixPlatform::~PosixPlatform() = default;

}  // namespace novra
