#pragma once

#include <cstdint>
#include <span>

namespace novra {

class Multitasker {
 public:
  virtual ~Multitasker() = default;
  // The Multitasker value: 0 plain DOS, 1 Windows, 2 DESQview, 3 DoubleDOS,
  // 4 PC-MOS, 5 OS/2.
  virtual int Detect() = 0;
  // Gives the processor back until one of wakeDescriptors has input (or
  // hangs up), one of hangupDescriptors hangs up or fails (their input is
  // not asked for), a signal arrives, or timeoutMs have passed; a negative
  // timeout has no limit. Gives which of wakeDescriptors may have input now,
  // bit i for wakeDescriptors[i]: a clear bit is one seen empty at the
  // wait's end, as good as a look; kMayAllHaveInput when it cannot tell.
  virtual std::uint32_t ReleaseTimeSlice(std::span<const int> wakeDescriptors,
                                         std::span<const int> hangupDescriptors,
                                         int timeoutMs) = 0;
  // Hands the pages of memory the process has freed back to the system, so
  // that a door waiting at its menu after a pass over a large user base
  // does not keep the pass's working memory resident.
  virtual void ReleaseFreedMemory() = 0;
};

inline constexpr std::uint32_t kMayAllHaveInput = ~std::uint32_t{0};

}  // namespace novra
