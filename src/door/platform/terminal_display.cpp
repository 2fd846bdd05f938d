#include "door/platform/terminal_display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "door/platform/cp437.h"

namespace novra {

namespace {

// How long one flush may wait for a terminal that does not take its bytes;
// after that the rest is kept for the next flush, which does not wait at all
// until the terminal has caught up.
constexpr int kFlushWaitMs = 250;
// Bytes kept for a terminal that stopped reading; past this they are dropped
// and the terminal gets a full redraw once it reads again.
constexpr std::size_t kMaxPending = 256 * 1024;

// PC colour numbers in ANSI order.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out.push_back(digits[--length]);
}

void AppendCursorMove(std::string& out, int row, int column) {
  out.append("\x1b[");
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, column);
  out.push_back('H');
}

void AppendPen(std::string& out, std::uint8_t attribute, bool monochrome) {
  const int foreground = attribute & 7;
  const int background = (attribute >> 4) & 7;
  const bool bright = (attribute & 8) != 0;
  const bool blink = (attribute & 0x80) != 0;
  out.append("\x1b[0");
  if (monochrome) {
    // What a monochrome adapter makes of the attribute: reverse video for
    // black on grey, underline for blue, bold for bright.
    if (bright) out.append(";1");
    if (foreground == 1 && background == 0) out.append(";4");
    if (blink) out.append(";5");
    if (foreground == 0 && background == 7) out.append(";7");
  } else {
    out.push_back(';');
    AppendNumber(out, (bright ? 90 : 30) + kAnsiColour[foreground]);
    out.push_back(';');
    AppendNumber(out, 40 + kAnsiColour[background]);
    if (blink) out.append(";5");
  }
  out.push_back('m');
}

bool Invisible(std::uint8_t attribute, bool monochrome) {
  // Monochrome: black on black shows nothing, whatever the character.
  return monochrome && (attribute & 0x77) == 0;
}

}  // namespace

void RenderScreenChanges(ShownScreen& shown, const Screen& screen, TerminalSize size,
                         bool monochrome, std::string& out) {
  const bool full = !shown.valid || shown.size != size;
  const int rows = std::min(kScreenRows, size.rows);
  const int columns = std::min(kScreenColumns, size.columns);
  int pen = -1;  // the terminal's attribute, -1 when it is its default
  if (full) {
    out.append("\x1b[0m\x1b[H\x1b[2J");
    shown.cursorRow = 1;
    shown.cursorColumn = 1;
  }
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.At(row, column);
      Cell& was = shown.cells[(row - 1) * kScreenColumns + (column - 1)];
      if (!full && cell == was) continue;
      if (shown.cursorRow != row || shown.cursorColumn != column) {
        AppendCursorMove(out, row, column);
      }
      if (pen != cell.attribute) {
        AppendPen(out, cell.attribute, monochrome);
        pen = cell.attribute;
      }
      out.append(Invisible(cell.attribute, monochrome) ? std::string_view(" ")
                                                       : Cp437Glyph(cell.character));
      was = cell;
      shown.cursorRow = row;
      // After the last column the terminal's cursor waits to wrap: unknown.
      shown.cursorColumn = column < size.columns ? column + 1 : 0;
    }
  }
  if (full) {
    // Cells off the terminal count as drawn; they are redrawn when it grows.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        shown.cells[(row - 1) * kScreenColumns + (column - 1)] = screen.At(row, column);
      }
    }
  }
  if (pen != -1) out.append("\x1b[0m");
  const int cursorRow = std::clamp(screen.cursorRow, 1, rows);
  const int cursorColumn = std::clamp(screen.cursorColumn, 1, columns);
  if (shown.cursorRow != cursorRow || shown.cursorColumn != cursorColumn) {
    AppendCursorMove(out, cursorRow, cursorColumn);
    shown.cursorRow = cursorRow;
    shown.cursorColumn = cursorColumn;
  }
  shown.size = size;
  shown.valid = true;
}

TerminalDisplay::TerminalDisplay(std::shared_ptr<SysopTerminal> terminal, bool monochrome,
                                 int echoDescriptor)
    : terminal_(std::move(terminal)), monochrome_(monochrome), echoDescriptor_(echoDescriptor) {}

TerminalDisplay::~TerminalDisplay() {
  if (Headless()) return;
  if (drewAnything_ && terminal_->Raw()) Send("\x1b[0m", kFlushWaitMs);
  terminal_->RestoreMode();
}

bool TerminalDisplay::Headless() const {
  return !terminal_ || terminal_->Gone();
}

void TerminalDisplay::Flush(const Screen& screen) {
  // Not in the door's mode: the terminal belongs to the shell for now.
  if (Headless() || !terminal_->Raw()) return;
  if (terminal_->TakeScreenLost()) shown_.valid = false;
  std::string out;
  if (cancelSequence_) {
    // CAN ends whatever sequence a dropped remainder left half sent.
    out.push_back('\x18');
    cancelSequence_ = false;
    shown_.valid = false;
  }
  RenderScreenChanges(shown_, screen, terminal_->Size(), monochrome_, out);
  // Even with nothing new, what a slow terminal has not taken yet goes now.
  if (out.empty() && pendingStart_ == pending_.size()) return;
  drewAnything_ = true;
  Send(out, stalled_ ? 0 : kFlushWaitMs);
}

void TerminalDisplay::Send(std::string_view bytes, int waitMs) {
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
  pending_.append(bytes);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (pendingStart_ < pending_.size() && !Headless()) {
    const ssize_t written = ::write(terminal_->Descriptor(), pending_.data() + pendingStart_,
                                    pending_.size() - pendingStart_);
    if (written > 0) {
      pendingStart_ += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      terminal_->MarkLost();  // hung up or gone: the door goes on headless
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd wait{terminal_->Descriptor(), POLLOUT, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready > 0 && (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      terminal_->MarkLost();
      break;
    }
  }
  if (Headless()) {
    pending_.clear();
    pendingStart_ = 0;
    return;
  }
  stalled_ = pendingStart_ < pending_.size();
  if (pending_.size() - pendingStart_ > kMaxPending) {
    pending_.clear();
    pendingStart_ = 0;
    cancelSequence_ = true;
  }
}

void TerminalDisplay::Suspend() {
  if (Headless() || !terminal_->Raw()) return;
  // What the door drew last (the shell's notice) must be there before the
  // shell starts writing.
  Send({}, kFlushWaitMs * 4);
  terminal_->RestoreMode();
}

void TerminalDisplay::Resume(const Screen& screen) {
  if (Headless()) return;
  terminal_->EnterRawMode();
  shown_.valid = false;
  Flush(screen);
}

void TerminalDisplay::EchoLine(std::string_view text) {
  if (!Headless() || echoDescriptor_ < 0) return;
  // Glyphs, not bytes: a control byte in the text must not reach a terminal
  // that may be behind standard error.
  std::string line = Cp437ToUtf8(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(echoDescriptor_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TerminalDisplay::ReleaseStandardStreams() {
  if (Headless() || !terminal_->StandardStreams()) return;
  pending_.clear();
  pendingStart_ = 0;
  terminal_->Release();
}

}  // namespace novra
