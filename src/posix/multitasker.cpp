#include "posix/multitasker.h"

#include <poll.h>

#include <vector>

#include "platform/clock.h"

namespace novra {

void PosixMultitasker::ReleaseTimeSlice(std::span<const int> wakeDescriptors) {
  std::vector<pollfd> fds;
  for (int fd : wakeDescriptors) {
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  poll(fds.data(), fds.size(), kTickMilliseconds);
}

}  // namespace novra
