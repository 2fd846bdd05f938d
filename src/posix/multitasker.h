#pragma once

#include "platform/multitasker.h"

namespace novra {

// Linux: plain DOS for the label; the release blocks in poll() for at most a tick.
class PosixMultitasker final : public Multitasker {
 public:
  int Detect() override { return 0; }
  void ReleaseTimeSlice(std::span<const int> wakeDescriptors) override;
};

}  // namespace novra
