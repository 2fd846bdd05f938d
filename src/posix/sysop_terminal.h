#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "console/screen_renderer.h"

namespace novra {

// The sysop's real terminal, shared by the display, the keyboard and the
// shell. It has a descriptor of its own (opened anew on the device, so that
// non-blocking mode never leaks into the descriptors the door inherited) and
// the terminal mode found at open, given back on every way out.
class SysopTerminal {
 public:
  // Opens the device; nullptr when it cannot be opened or is no terminal
  // (the reason in *error when given). A claimed console is also refused
  // when it may be someone else's (another user's terminal that a process
  // has as its controlling terminal) or another door holds it; once opened,
  // the door holds it until the terminal is released.
  static std::unique_ptr<SysopTerminal> Open(const std::string& devicePath,
                                             bool standardStreams = false,
                                             std::string* error = nullptr,
                                             bool claim = false);
  // Takes over an open terminal descriptor and the mode it had.
  SysopTerminal(int fd, std::string devicePath, bool standardStreams, const termios& saved);
  ~SysopTerminal();
  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;

  // -1 once released or lost.
  int Descriptor() const { return fd_; }
  const std::string& DevicePath() const { return devicePath_; }
  // True when the terminal is the one on standard input or output, which may
  // turn out to be the caller's line.
  bool StandardStreams() const { return standardStreams_; }

  // Raw mode: no echo, no line editing, no signals from keys, no output
  // processing, 8 bits, reads that never wait. Both calls are idempotent.
  void EnterRawMode();
  // Back to the mode found at open (for the shell, and at the end).
  void RestoreMode();
  // True while the door holds the terminal in its mode.
  bool Raw() const { return raw_; }
  // The mode found at open.
  const termios& SavedMode() const { return saved_; }

  // Gives the terminal up for good: mode restored, descriptor closed.
  void Release();
  // The device hung up or failed: nothing more is read or written.
  void MarkLost();
  bool Gone() const { return fd_ < 0; }

  // Someone else drew on the terminal (the shell): the display redraws it all.
  void MarkScreenLost() { screenLost_ = true; }
  bool ScreenLost() const { return screenLost_; }
  bool TakeScreenLost() {
    const bool lost = screenLost_;
    screenLost_ = false;
    return lost;
  }

  // The window size; 80 x 25 when the device does not say.
  TerminalSize Size() const;

 private:
  int fd_;
  std::string devicePath_;
  bool standardStreams_;
  termios saved_;
  bool raw_ = false;
  bool screenLost_ = false;
};

// The mode the terminal gets back when the door lets go of it: the one it
// had, unless that is plainly a raw door's (no line editing, no echo), in
// which case sane line-editing modes.
termios ModeToGiveBack(const termios& found);

// The reason a claimed console is refused while another door holds it.
inline constexpr std::string_view kConsoleInUse = "is in use by another door";

// The sysop's terminal of this run, in this order: the device named by
// NOVRA_CONSOLE; else standard input and output when both are the same
// terminal; else none (headless). A NOVRA_CONSOLE that cannot be used is
// reported in *complaint and gives none.
std::shared_ptr<SysopTerminal> OpenSysopTerminal(std::string* complaint);

// True when standard error leads to the caller: it is the same file as
// standard input or output and standard input could be the inherited line
// (a terminal, a socket or a pipe). Lines for the host's log stay off it.
bool StandardErrorIsCallersLine();

// NO_COLOR set to a non-empty value.
bool MonochromeRequested();

}  // namespace novra
