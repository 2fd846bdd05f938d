#include "posix/keyboard_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "console/scan_codes.h"
#include "posix/signals.h"

namespace novra {

namespace {

// Like the PC's type-ahead buffer, only larger: keys beyond it are lost
// rather than memory.
constexpr std::size_t kMaxKeys = 256;
// Reads of one poll: a terminal whose input never pauses must not keep the
// door here; what is left waits in the kernel for the next poll.
constexpr int kMaxReadsPerPoll = 64;

}  // namespace

PosixKeyboard::PosixKeyboard(std::shared_ptr<SysopTerminal> terminal, Now now)
    : terminal_(std::move(terminal)), now_(std::move(now)) {}

std::int64_t PosixKeyboard::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
}

int PosixKeyboard::WaitDescriptor() const {
  return terminal_ && terminal_->Raw() ? terminal_->Descriptor() : -1;
}

int PosixKeyboard::WaitLimitMs() const {
  return static_cast<int>(DecodeKeyTimeoutDueMs(decoder_, NowMs()));
}

void PosixKeyboard::WaitEnded(bool mayHaveInput) {
  if (mayHaveInput) {
    gate_.armed = true;
  } else {
    gate_.Looked(now_());
  }
}

void PosixKeyboard::Pump() {
  const auto now = now_();
  const std::int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // While the shell has the terminal its keys are the shell's.
  if (terminal_ && !terminal_->Gone() && terminal_->Raw() && gate_.Open(now)) {
    gate_.Looked(now);
    ReadTerminal(nowMs);
  }
  // A key half sent by a terminal that has gone is no key; left pending, it
  // would hold every later wait at a timeout of 0.
  if (terminal_ && terminal_->Gone()) decoder_ = KeyDecoder{};
  DecodeKeyTimeout(decoder_, nowMs, keys_);
  while (keys_.size() > kMaxKeys) keys_.pop_back();
}

void PosixKeyboard::ReadTerminal(std::int64_t nowMs) {
  const int fd = terminal_->Descriptor();
  std::array<std::uint8_t, 256> buffer;
  for (int reads = 0; reads < kMaxReadsPerPoll; ++reads) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return;
    if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (ready.revents & POLLIN) == 0) {
      terminal_->MarkLost();  // the sysop's terminal went away
      return;
    }
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count <= 0) {
      terminal_->MarkLost();
      return;
    }
    for (ssize_t i = 0; i < count; ++i) DecodeKeyByte(decoder_, buffer[i], nowMs, keys_);
    while (keys_.size() > kMaxKeys) keys_.pop_back();
    if (static_cast<std::size_t>(count) < buffer.size()) return;
  }
  // Left in the kernel by the bound: the next check reads on.
  gate_.armed = true;
}

std::optional<Key> PosixKeyboard::PollKey() {
  Pump();
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool PosixKeyboard::KeyWaiting() {
  Pump();
  return !keys_.empty();
}

bool PosixKeyboard::AltKeyNext() {
  // Only the sysop-key poll asks this, and it takes the key at once: a
  // SIGTERM offered here cannot end up in the door's ordinary input.
  if (TakeTerminateSignal()) keys_.push_front(ExtendedKey(scan::AltX));
  Pump();
  return !keys_.empty() && IsAltKey(keys_.front());
}

void PosixKeyboard::ReleaseStandardStreams() {
  if (!terminal_ || !terminal_->StandardStreams()) return;
  terminal_->Release();
  // What was read there came from the caller: none of it is a sysop key.
  keys_.clear();
  decoder_ = KeyDecoder{};
}

}  // namespace novra
