#include "platform/multitasker.h"

#include <poll.h>

#include <vector>

#include "console/local_console.h"
#include "line/comm_port.h"

namespace novra {

void PosixMultitasker::ReleaseTimeSlice(std::span<const int> wakeDescriptors) {
  std::vector<pollfd> fds;
  for (int fd : wakeDescriptors) {
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  constexpr int kOneTickMs = 55;
  poll(fds.data(), fds.size(), kOneTickMs);
}

int DetectMultitasker(Multitasker& multitasker) {
  return multitasker.Detect();
}

void ReleaseTimeSlice(Multitasker& multitasker, const CommPort& comm, const LocalConsole& console) {
  const int descriptors[] = {comm.line ? comm.line->WaitDescriptor() : -1,
                             console.keyboard ? console.keyboard->WaitDescriptor() : -1};
  multitasker.ReleaseTimeSlice(descriptors);
}

}  // namespace novra
