#pragma once

#include <cstdint>
#include <span>

namespace novra {

inline constexpr std::uint32_t kMayAllHaveInput = ~std::uint32_t{0};

// What a wait saw of its descriptors as it ended, as good as a look of
// their own: which of the wake descriptors may have input (bit i for
// wakeDescriptors[i]; a clear bit is one seen empty), and whether any of
// them or of the hang-up descriptors may have hung up or failed. When it
// cannot tell (a signal cut it short), everything may have happened.
struct WaitOutcome {
  std::uint32_t mayHaveInput = kMayAllHaveInput;
  bool mayHaveHungUp = true;
};

class Multitasker {
 public:
  virtual ~Multitasker() = default;
  // The Multitasker value: 0 plain DOS, 1 Windows, 2 DESQview, 3 DoubleDOS,
  // 4 PC-MOS, 5 OS/2.
  virtual int Detect() = 0;
  // Gives the processor back until one of wakeDescriptors has input (or
  // hangs up), one of hangupDescriptors hangs up or fails (their input is
  // not asked for), a signal arrives, or timeoutMs have passed; a negative
  // timeout has no limit. Gives what it saw at its end (WaitOutcome).
  virtual WaitOutcome ReleaseTimeSlice(std::span<const int> wakeDescriptors,
                                       std::span<const int> hangupDescriptors, int timeoutMs) = 0;
  // Hands the pages of memory the process has freed back to the system, so
  // that a door waiting at its menu after a pass over a large user base
  // does not keep the pass's working memory resident.
  virtual void ReleaseFreedMemory() = 0;
};

}  // namespace novra
