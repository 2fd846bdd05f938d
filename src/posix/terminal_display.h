#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "console/screen_renderer.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "posix/sysop_terminal.h"

namespace novra {

// The local screen on the sysop's terminal, or headless when there is none.
class TerminalDisplay final : public Display {
 public:
  // terminal may be null (headless). Headless, EchoLine writes plain lines to
  // echoDescriptor unless it is -1. The first time the terminal is smaller
  // than the screen, a notice says so over its top row for noticeTime.
  TerminalDisplay(std::shared_ptr<SysopTerminal> terminal, bool monochrome, int echoDescriptor,
                  std::chrono::milliseconds noticeTime = std::chrono::seconds(10));
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Flush(const Screen& screen) override;
  void Suspend() override;
  void Resume(const Screen& screen) override;
  bool Headless() const override;
  void EchoLine(std::string_view text) override;
  // A colour adapter, NO_COLOR or not: the door keeps the colours of every
  // cell, from which it builds the caller's colour changes; monochrome only
  // changes how the cells are drawn on the sysop's terminal.
  int DisplayClass() const override { return 6; }
  // A terminal that has not taken everything yet is offered the rest every
  // tick; one that has gone is offered nothing more. A notice standing is
  // taken away when its time is up. A redraw owed is due at once.
  int WaitLimitMs() const override;

  void TakeStandardStreams() override { awaitingStandardStreams_ = false; }

  // The caller's line turned out to be standard input and output: a terminal
  // there is given back and the display goes headless.
  void ReleaseStandardStreams();

 private:
  // Queues the bytes and writes what the terminal takes within waitMs.
  void Send(std::string_view bytes, int waitMs);
  // The small-terminal notice while it stands, else empty.
  std::string Notice(TerminalSize size);

  std::shared_ptr<SysopTerminal> terminal_;
  bool monochrome_;
  int echoDescriptor_;
  ShownScreen shown_;
  std::string pending_;
  std::size_t pendingStart_ = 0;
  bool stalled_ = false;
  bool cancelSequence_ = false;
  bool drewAnything_ = false;
  bool altModesSet_ = false;  // the terminal was asked for ESC + key
  std::chrono::milliseconds noticeTime_;
  bool noticeGiven_ = false;
  bool noticeShown_ = false;  // the last flush drew it
  // A terminal on standard input and output shows nothing until the run is
  // known not to be a caller's there; its lines go to the log meanwhile.
  bool awaitingStandardStreams_ = false;
  std::chrono::steady_clock::time_point noticeUntil_;
};

}  // namespace novra
