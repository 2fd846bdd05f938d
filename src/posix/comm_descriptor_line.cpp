#include "posix/comm_descriptor_line.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/clock.h"

namespace novra {

namespace {

constexpr std::size_t kSendChunk = 64 * 1024;
constexpr std::size_t kReadChunk = 4096;
// Gathered sends go out once this much is pending, before any wait: a
// write the line cannot take at once keeps the door from its clocks and the
// sysop's keys, so on a slow line it must stay small. A socket with more
// room free in its kernel buffer gathers up to that room, which saves writes
// without making any of them wait.
constexpr std::size_t kGatherLimit = 4096;
constexpr std::size_t kSocketGatherLimit = kSendChunk;
// Answers a client keeps asking for while it reads nothing are dropped
// beyond this.
constexpr std::size_t kMaxPendingReplies = 4096;

// The most a terminal's reader gets in one read (the kernel's line buffer).
// Writes to a terminal or a pipe stay within it and end between two UTF-8
// characters, so that a host that decodes each read on its own (ENiGMA's
// encoding: utf8) gets every character whole while it keeps up.
constexpr std::size_t kTerminalRead = 4095;

// The length of the first write of wire: at most limit bytes, cut before a
// UTF-8 character's first byte where one is near (bytes 80 to BF continue a
// character; code page 437 text just goes in slightly smaller pieces).
std::size_t WholeCharacterPiece(std::string_view wire, std::size_t limit) {
  if (wire.size() <= limit) return wire.size();
  const auto continues = [&](std::size_t at) {
    return (static_cast<unsigned char>(wire[at]) & 0xC0) == 0x80;
  };
  std::size_t cut = limit;
  while (cut > limit - 3 && continues(cut)) --cut;
  return continues(cut) ? limit : cut;
}

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

DescriptorLine::DescriptorLine(int receiveFd, int sendFd, LineTuning tuning)
    : receiveFd_(receiveFd), sendFd_(sendFd), tuning_(std::move(tuning)) {
  sendIsSocket_ = IsSocket(sendFd_);
}

void DescriptorLine::SendAnswer(std::string_view bytes) {
  if (pendingReplies_.size() + bytes.size() <= kMaxPendingReplies) pendingReplies_ += bytes;
  if (!writing_ && gathered_.empty()) FlushReplies();
}

void DescriptorLine::Drain() {
  if (stopped_ || receiveEnded_ || inbox_ == nullptr || !input_.Open()) return;
  for (;;) {
    // A full inbox leaves the rest for the next look.
    const std::span<std::uint8_t> room = inbox_->Room();
    if (room.empty()) break;
    const std::size_t want = std::min(kReadChunk, room.size());
    const ssize_t n = read(receiveFd_, room.data(), want);
    if (n > 0) {
      inbox_->count += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < want) {
        input_.Looked();  // nothing more for now
        break;
      }
    } else if (n == 0) {
      receiveEnded_ = gone_ = true;
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      input_.Looked();
      break;
    } else {
      receiveEnded_ = gone_ = true;  // EIO from a terminal whose other end closed, ECONNRESET
      break;
    }
  }
}

void DescriptorLine::Receive(bool askNow) {
  if (askNow) input_.armed = true;
  Drain();
  if (!pendingReplies_.empty() && !writing_ && gathered_.empty()) FlushReplies();
}

void DescriptorLine::FlushReplies() {
  while (!pendingReplies_.empty() && !stopped_ && !gone_) {
    const ssize_t n =
        sendIsSocket_ ? send(sendFd_, pendingReplies_.data(), pendingReplies_.size(), MSG_NOSIGNAL)
                      : write(sendFd_, pendingReplies_.data(), pendingReplies_.size());
    if (n > 0) {
      pendingReplies_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full for now, or an error that the next send reports
    }
  }
}

bool DescriptorLine::LeaveTimeOver() {
  if (dropping_) return true;
  if (!tuning_.leavingSignalled || !tuning_.leavingSignalled()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!leaveDeadline_) leaveDeadline_ = now + tuning_.leaveLimit;
  dropping_ = now >= *leaveDeadline_;
  return dropping_;
}

bool DescriptorLine::WriteAll(std::string_view wire, bool giveUpOnCarrierLoss) {
  using Clock = std::chrono::steady_clock;
  writing_ = true;
  auto lastProgress = Clock::now();
  bool sent = true;
  while (!wire.empty()) {
    if (gone_ || dropping_) {
      sent = false;
      break;
    }
    const ssize_t n =
        sendIsSocket_ ? send(sendFd_, wire.data(), wire.size(), MSG_NOSIGNAL)
                      : write(sendFd_, wire.data(), WholeCharacterPiece(wire, kTerminalRead));
    if (n > 0) {
      wire.remove_prefix(static_cast<std::size_t>(n));
      lastProgress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{sendFd_, POLLOUT, 0};
      poll(&writable, 1, kTickMilliseconds);
      LookAgain();
      if (LeaveTimeOver()) {
        sent = false;
        break;
      }
      if (giveUpOnCarrierLoss && CarrierLost()) {
        sent = false;
        break;
      }
      if (Clock::now() - lastProgress >= tuning_.stallLimit) {
        gone_ = true;  // the peer has stopped reading
        sent = false;
        break;
      }
      Drain();
      continue;
    }
    gone_ = true;  // EPIPE, ECONNRESET, EIO: the other end is gone
    sent = false;
    break;
  }
  writing_ = false;
  return sent;
}

void DescriptorLine::Send(std::string_view bytes, bool giveUpOnCarrierLoss) {
  if (stopped_ || gone_ || dropping_) return;
  // Between two sends the carrier is what the line last learned; asking
  // the descriptors again is for the waits.
  if (giveUpOnCarrierLoss && tuning_.hangupSignalled && tuning_.hangupSignalled()) return;
  giveUpOnCarrierLoss_ = giveUpOnCarrierLoss;
  // Replies only ever sit between whole texts.
  gathered_ += pendingReplies_;
  pendingReplies_.clear();
  for (std::size_t at = 0; at < bytes.size(); at += kSendChunk) {
    const std::string_view piece = bytes.substr(at, kSendChunk);
    // A text that fits one terminal read goes in one write of its own.
    if (!sendIsSocket_ && !gathered_.empty() && gathered_.size() + piece.size() > kTerminalRead) {
      Flush();
      if (gone_) return;
    }
    gathered_ += piece;
    if (gathered_.size() >= kGatherLimit && gathered_.size() >= GatherLimit()) {
      Flush();
      if (gone_) return;
    }
  }
}

std::size_t DescriptorLine::GatherLimit() {
  if (gatherLimit_ != 0) return gatherLimit_;
  gatherLimit_ = kGatherLimit;
  int capacity = 0;
  socklen_t length = sizeof capacity;
  int queued = 0;
  if (sendIsSocket_ && getsockopt(sendFd_, SOL_SOCKET, SO_SNDBUF, &capacity, &length) == 0 &&
      ioctl(sendFd_, SIOCOUTQ, &queued) == 0) {
    // The kernel reports twice the buffer it keeps data in: half of it is
    // the room a write can count on.
    const auto room = static_cast<std::size_t>(std::max(0, capacity / 2 - queued));
    gatherLimit_ = std::clamp(room, kGatherLimit, kSocketGatherLimit);
  }
  return gatherLimit_;
}

void DescriptorLine::Flush() {
  if (stopped_) return;
  gathered_ += pendingReplies_;
  pendingReplies_.clear();
  if (gathered_.empty()) return;
  writingNow_.swap(gathered_);
  const bool sent = !gone_ && WriteAll(writingNow_, giveUpOnCarrierLoss_);
  writingNow_.clear();
  gatherLimit_ = 0;  // the room is asked again once the next 4 KiB are gathered
  // A carrier lost meanwhile drops the rest, and what was gathered behind it.
  if (!sent) gathered_.clear();
}

bool DescriptorLine::CarrierLost() {
  if (stopped_) return gone_;
  Drain();
  if (!gone_ && hangups_.Open()) {
    hangups_.Looked();
    // No events asked: poll still reports a closed other end.
    pollfd ends[2] = {{receiveFd_, 0, 0}, {sendFd_, 0, 0}};
    if (poll(ends, 2, 0) > 0) {
      for (const pollfd& end : ends) {
        if (end.revents & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
      }
    }
  }
  if (gone_) return true;
  if (tuning_.hangupSignalled && tuning_.hangupSignalled()) return true;
  return ModemCarrierDown();
}

void DescriptorLine::PurgeInput() {
  if (inbox_ != nullptr) inbox_->Clear();
}

void DescriptorLine::LookAgain() {
  input_.armed = true;
  hangups_.armed = true;
}

void DescriptorLine::WaitSawNoHangup() {
  hangups_.Looked();
}

int DescriptorLine::WaitDescriptor() const {
  return stopped_ || receiveEnded_ ? -1 : receiveFd_;
}

int DescriptorLine::HangupDescriptor() const {
  return stopped_ || gone_ || sendFd_ == receiveFd_ ? -1 : sendFd_;
}

}  // namespace novra
