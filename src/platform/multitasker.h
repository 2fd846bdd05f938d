#pragma once

#include <span>

namespace novra {

class Multitasker {
 public:
  virtual ~Multitasker() = default;
  // The Multitasker value: 0 plain DOS, 1 Windows, 2 DESQview, 3 DoubleDOS,
  // 4 PC-MOS, 5 OS/2.
  virtual int Detect() = 0;
  // Gives the processor back until one of the descriptors has input (or
  // hangs up), a signal arrives, or timeoutMs have passed; a negative
  // timeout has no limit.
  virtual void ReleaseTimeSlice(std::span<const int> wakeDescriptors, int timeoutMs) = 0;
};

}  // namespace novra
