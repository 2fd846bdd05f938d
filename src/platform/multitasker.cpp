#include "platform/multitasker.h"

#include "console/local_console.h"
#include "line/comm_port.h"

namespace novra {

int DetectMultitasker(Multitasker& multitasker) {
  return multitasker.Detect();
}

void ReleaseTimeSlice(Multitasker& multitasker, const CommPort& comm, const LocalConsole& console) {
  const int descriptors[] = {comm.line ? comm.line->WaitDescriptor() : -1,
                             console.keyboard ? console.keyboard->WaitDescriptor() : -1};
  multitasker.ReleaseTimeSlice(descriptors);
}

}  // namespace novra
