#pragma once

#include "platform/multitasker.h"

namespace novra {

// Linux: plain DOS for the label; the release blocks in one poll() that the
// process's signals also end.
class PosixMultitasker final : public Multitasker {
 public:
  int Detect() override { return 0; }
  WaitOutcome ReleaseTimeSlice(std::span<const int> wakeDescriptors,
                               std::span<const int> hangupDescriptors, int timeoutMs) override;
  void ReleaseFreedMemory() override;
};

}  // namespace novra
