#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_provider.h"
#include "posix/comm_lines.h"
#include "posix/look_gate.h"

namespace novra {

// What the inherited line and the serial device share: non-blocking
// descriptors, read into the port's inbox on every poll, sends gathered into
// one write per flush (or per few KiB) that waits in poll() and re-checks the
// carrier every tick, and the carrier as far as the descriptors show it (the
// other end closed).
class DescriptorLine : public CommLine {
 public:
  DescriptorLine(const DescriptorLine&) = delete;
  DescriptorLine& operator=(const DescriptorLine&) = delete;

  void Send(std::string_view bytes, bool giveUpOnCarrierLoss) override;
  bool TakesBytes() const override { return !stopped_ && !gone_ && !dropping_; }
  void Flush() override;
  void SendAnswer(std::string_view bytes) override;
  void ReceiveInto(LineInbox& inbox) override { inbox_ = &inbox; }
  void Receive(bool askNow) override;
  bool CarrierLost() override;
  void PurgeInput() override;
  int WaitDescriptor() const override;
  int HangupDescriptor() const override;
  void LookAgain() override;
  void WaitSawNoHangup() override;

 protected:
  DescriptorLine(int receiveFd, int sendFd, LineTuning tuning);
  ~DescriptorLine() override = default;

  // The modem's own carrier signal, where the device has one.
  virtual bool ModemCarrierDown() { return false; }

  // The line is gone for good (hung up): nothing more is read or sent.
  void MarkGone() { gone_ = receiveEnded_ = true; }
  // No descriptor is used any more (after close).
  void StopUsingDescriptors() { stopped_ = true; }

  int receiveFd_;
  int sendFd_;

 private:
  void Drain();
  void FlushReplies();
  // Writes all of wire; false when the rest was given up.
  bool WriteAll(std::string_view wire, bool giveUpOnCarrierLoss);
  // True once the door is leaving and the caller has had its time to read.
  bool LeaveTimeOver();
  // How much may be gathered before a write, asked of the kernel once a
  // write cycle.
  std::size_t GatherLimit();

  LineTuning tuning_;
  LineInbox* inbox_ = nullptr;
  // Sent bytes not yet written, and the buffer
  // being written, kept apart so that neither is reallocated under a write.
  std::string gathered_;
  std::string writingNow_;
  std::size_t gatherLimit_ = 0;      // 0: not yet asked since the latest write
  bool giveUpOnCarrierLoss_ = true;  // the policy of the last send
  // Once the door is leaving: when the line stops waiting for the caller,
  // and whether that time has passed (every later send is dropped).
  std::optional<std::chrono::steady_clock::time_point> leaveDeadline_;
  bool dropping_ = false;
  std::string pendingReplies_;  // answers not yet written
  bool sendIsSocket_ = false;
  bool writing_ = false;       // replies wait: a send is between two bytes of its text
  bool receiveEnded_ = false;  // end of file or error on the receiving side
  bool gone_ = false;          // the other end closed, stalled or was hung up
  bool stopped_ = false;
  LookGate input_;    // the receiving descriptor's data
  LookGate hangups_;  // both descriptors' hang-up
};

}  // namespace novra
