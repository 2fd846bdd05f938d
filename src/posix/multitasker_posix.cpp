#include "posix/multitasker_posix.h"

#include <malloc.h>
#include <poll.h>

#include <array>

#include "posix/signals.h"

namespace novra {

void PosixMultitasker::ReleaseTimeSlice(std::span<const int> wakeDescriptors,
                                        std::span<const int> hangupDescriptors, int timeoutMs) {
  // The signals' own descriptor first: a signal that came after the door's
  // last look at its flags still ends this wait at once.
  constexpr std::size_t kMostDescriptors = 8;
  std::array<pollfd, kMostDescriptors> fds{};
  std::size_t used = 0;
  const int signalFd = SignalWakeDescriptor();
  if (signalFd >= 0) fds[used++] = pollfd{signalFd, POLLIN, 0};
  for (int fd : wakeDescriptors) {
    if (fd >= 0 && used < fds.size()) fds[used++] = pollfd{fd, POLLIN, 0};
  }
  // No events asked: poll still reports a hang-up or an error.
  for (int fd : hangupDescriptors) {
    if (fd >= 0 && used < fds.size()) fds[used++] = pollfd{fd, 0, 0};
  }
  // A signal during the wait ends it with EINTR before its byte is seen:
  // the byte is taken either way, so that the next wait sleeps again.
  const int ready = poll(fds.data(), used, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0 || (signalFd >= 0 && (fds[0].revents & POLLIN) != 0)) DrainSignalWakes();
}

void PosixMultitasker::ReleaseFreedMemory() {
  // glibc keeps freed pages below the top of its heap resident; the trim
  // returns every whole free page, wherever it lies.
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace novra
