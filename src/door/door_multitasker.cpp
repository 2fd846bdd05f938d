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

void ReleaseTimeSlice(Multitasker& multitasker, const CommPort& comm, const LocalConsole& console,
                      int timeoutMs) {
  const int descriptors[] = {comm.line ? comm.line->WaitDescriptor() : -1,
                             ConsoleWaitDescriptor(console)};
  const int hangups[] = {comm.line ? comm.line->HangupDescriptor() : -1};
  if (comm.line) timeoutMs = Shorter(timeoutMs, comm.line->WaitLimitMs());
  timeoutMs = Shorter(timeoutMs, ConsoleWaitLimitMs(console));
  multitasker.ReleaseTimeSlice(descriptors, hangups, timeoutMs);
  if (comm.line) comm.line->LookAgain();
  // A sending side that hung up is learned now, so that the next wait does
  // not wake for it again.
  if (hangups[0] >= 0) comm.line->CarrierLost();
}

}  // namespace novra
