#pragma once

#include <span>

namespace novra {

class Multitasker {
 public:
  virtual ~Multitasker() = default;
  // The Multitasker value: 0 plain DOS, 1 Windows, 2 DESQview, 3 DoubleDOS,
  // 4 PC-MOS, 5 OS/2.
  virtual int Detect() = 0;
  // Gives the processor back until one of the descriptors has input or one
  // tick has passed.
  virtual void ReleaseTimeSlice(std::span<const int> wakeDescriptors) = 0;
};

struct CommPort;
struct LocalConsole;

// The door's two operations: detection fixes nothing on Linux but the label;
// the release waits on the caller's line and the sysop's keyboard.
int DetectMultitasker(Multitasker& multitasker);
void ReleaseTimeSlice(Multitasker& multitasker, const CommPort& comm, const LocalConsole& console);

}  // namespace novra
