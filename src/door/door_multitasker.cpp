#include <cstdint>

#include "console/local_console.h"
#include "door/door_services.h"
#include "line/comm_port.h"
#include "platform/multitasker.h"

namespace novra {

namespace {

// The shorter of two limits, -1 being none.
int Shorter(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

int DetectMultitasker(Multitasker& multitasker) {
  return multitasker.Detect();
}

void ReleaseTimeSlice(Multitasker& multitasker, const CommPort& comm, LocalConsole& console,
                      int timeoutMs) {
  // The console's is the second: bit 1 of what the wait gives.
  const int descriptors[] = {comm.line ? comm.line->WaitDescriptor() : -1,
                             ConsoleWaitDescriptor(console)};
  constexpr std::uint32_t kConsoleBit = 1U << 1;
  const int hangups[] = {comm.line ? comm.line->HangupDescriptor() : -1};
  if (comm.line) timeoutMs = Shorter(timeoutMs, comm.line->WaitLimitMs());
  timeoutMs = Shorter(timeoutMs, ConsoleWaitLimitMs(console));
  const WaitOutcome seen = multitasker.ReleaseTimeSlice(descriptors, hangups, timeoutMs);
  if (comm.line) {
    comm.line->LookAgain();
    // Only a wait that watched the line's receiving side (and its sending
    // side, where that is another) has seen whether it hung up.
    if (descriptors[0] >= 0 && !seen.mayHaveHungUp) comm.line->WaitSawNoHangup();
  }
  // The wait looked at the console for the keyboard: one it saw empty is
  // not asked again in this turn.
  ConsoleWaitEnded(console, (seen.mayHaveInput & kConsoleBit) != 0);
  // A sending side that hung up is learned now, so that the next wait does
  // not wake for it again.
  if (hangups[0] >= 0) comm.line->CarrierLost();
}

}  // namespace novra
