#include "posix/platform_posix.h"

#include <unistd.h>

#include "posix/clock_posix.h"
#include "posix/comm_lines.h"
#include "posix/environment_posix.h"
#include "posix/keyboard_reader.h"
#include "posix/multitasker_posix.h"
#include "posix/shell_posix.h"
#include "posix/signals.h"
#include "posix/sqlite_database.h"
#include "posix/sysop_terminal.h"
#include "posix/terminal_display.h"
#include "posix/trace_file.h"

namespace novra {

PosixPlatform::PosixPlatform(PlatformUse use)
    : clock_(std::make_unique<PosixClock>()),
      multitasker_(std::make_unique<PosixMultitasker>()),
      databases_(std::make_unique<SqliteDatabases>()),
      environment_(std::make_unique<PosixEnvironment>()) {
  if (use == PlatformUse::Report) {
    // Headless backends that nothing of a report calls.
    display_ = std::make_unique<TerminalDisplay>(nullptr, false, -1);
    keyboard_ = std::make_unique<PosixKeyboard>(nullptr);
    shell_ = std::make_unique<PosixShell>(nullptr);
    lines_ = MakePosixLineProvider([] {});
    platform_ = std::make_unique<Platform>(Platform{*clock_, *keyboard_, *display_, *lines_,
                                                    *multitasker_, *shell_, signals_, files_,
                                                    *databases_, *environment_, "."});
    return;
  }
  std::string complaint;
  std::shared_ptr<SysopTerminal> terminal = OpenSysopTerminal(&complaint);
  const int echo = StandardErrorIsCallersLine() ? -1 : STDERR_FILENO;
  auto display = std::make_unique<TerminalDisplay>(terminal, MonochromeRequested(), echo);
  auto keyboard = std::make_unique<PosixKeyboard>(terminal);
  shell_ = std::make_unique<PosixShell>(terminal);
  if (!complaint.empty()) display->EchoLine(complaint);
  // Opened before any line: the trace can never be opened on the caller's.
  if (const auto tracePath = environment_->Get("NOVRA_TRACE")) {
    std::string traceComplaint;
    trace_ = OpenTraceFile(*tracePath, traceComplaint);
    if (!trace_) display->EchoLine(traceComplaint);
  }
  // When the caller's line turns out to be standard input and output, a
  // terminal there belongs to the caller: the sysop's side lets go of it.
  TerminalDisplay* releaseDisplay = display.get();
  PosixKeyboard* releaseKeyboard = keyboard.get();
  lines_ = MakePosixLineProvider([releaseDisplay, releaseKeyboard] {
    releaseDisplay->ReleaseStandardStreams();
    releaseKeyboard->ReleaseStandardStreams();
  });
  display_ = std::move(display);
  keyboard_ = std::move(keyboard);
  platform_ = std::make_unique<Platform>(Platform{*clock_, *keyboard_, *display_, *lines_,
                                                  *multitasker_, *shell_, signals_, files_,
                                                  *databases_, *environment_, "."});
  platform_->trace = trace_.get();
}

PosixPlatform::~PosixPlatform() = default;

}  // namespace novra
