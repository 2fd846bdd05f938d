#pragma once

#include <string_view>

#include "console/screen.h"

namespace novra {

// Mirrors the local screen on the sysop's terminal. It never passes a byte of
// the door's stream to the terminal: it only draws cells.
class Display {
 public:
  virtual ~Display() = default;
  // Shows the screen as it stands (only what changed since the last flush).
  virtual void Flush(const Screen& screen) = 0;
  // Hands the terminal back in the mode it had before the door (DOS shell).
  virtual void Suspend() = 0;
  // Takes the terminal again after Suspend and redraws everything.
  virtual void Resume(const Screen& screen) = 0;
  // True when there is no sysop terminal.
  virtual bool Headless() const = 0;
  // A line written straight to the local screen outside the door's stream
  // (start-up complaints, the error trap); a headless display keeps it for
  // the host's log.
  virtual void EchoLine(std::string_view text) = 0;
  // The display class of ConsoleDetectDisplay: 6 colour, 1 monochrome.
  virtual int DisplayClass() const = 0;
  // The run will not talk to a caller on standard input and output (local
  // mode, the serial device): a terminal there is the sysop's after all.
  // Until then such a terminal may be the caller's and shows nothing.
  virtual void TakeStandardStreams() {}
  // How long a wait may last before the next flush (a terminal that has not
  // taken all it was sent); -1: no limit.
  virtual int WaitLimitMs() const { return -1; }
};

}  // namespace novra
