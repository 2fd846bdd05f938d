#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "door/platform/display.h"
#include "door/platform/screen.h"
#include "door/platform/sysop_terminal.h"

namespace novra {

// What the sysop's terminal shows, as far as the display knows.
struct ShownScreen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  bool valid = false;  // false: the next render clears and draws everything
  TerminalSize size;
  int cursorRow = 0;  // the terminal's cursor; 0 when not known
  int cursorColumn = 0;
};

// Appends the bytes that bring a terminal of the given size from what shown
// holds to the screen: cursor moves, SGR colours and UTF-8 glyphs only. Only
// cells that changed are drawn (all of them when shown is not valid or the
// size changed); a terminal smaller than 80 x 25 gets the top-left part.
// The colours are reset at the end and the cursor left where the screen's
// cursor is. Afterwards shown holds the screen.
void RenderScreenChanges(ShownScreen& shown, const Screen& screen, TerminalSize size,
                         bool monochrome, std::string& out);

// The local screen on the sysop's terminal, or headless when there is none.
class TerminalDisplay final : public Display {
 public:
  // terminal may be null (headless). Headless, EchoLine writes plain lines to
  // echoDescriptor unless it is -1.
  TerminalDisplay(std::shared_ptr<SysopTerminal> terminal, bool monochrome, int echoDescriptor);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Flush(const Screen& screen) override;
  void Suspend() override;
  void Resume(const Screen& screen) override;
  bool Headless() const override;
  void EchoLine(std::string_view text) override;
  int DisplayClass() const override { return monochrome_ ? 1 : 6; }

  // The caller's line turned out to be standard input and output: a terminal
  // there is given back and the display goes headless.
  void ReleaseStandardStreams();

 private:
  // Queues the bytes and writes what the terminal takes within waitMs.
  void Send(std::string_view bytes, int waitMs);

  std::shared_ptr<SysopTerminal> terminal_;
  bool monochrome_;
  int echoDescriptor_;
  ShownScreen shown_;
  std::string pending_;
  std::size_t pendingStart_ = 0;
  bool stalled_ = false;
  bool cancelSequence_ = false;
  bool drewAnything_ = false;
};

}  // namespace novra
