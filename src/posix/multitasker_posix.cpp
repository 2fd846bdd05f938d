#include "posix/multitasker_posix.h"

#include <malloc.h>
#include <poll.h>

#include <array>

#include "posix/signals.h"

namespace novra {

WaitOutcome PosixMultitasker::ReleaseTimeSlice(std::span<const int> wakeDescriptors,
                                               std::span<const int> hangupDescriptors,
                                               int timeoutMs) {
  // The signals' own descriptor first: a signal that came after the door's
  // last look at its flags still ends this wait at once.
  constexpr std::size_t kMostDescriptors = 8;
  std::array<pollfd, kMostDescriptors> fds{};
  // Which of wakeDescriptors each entry of fds polls, or -1.
  std::array<int, kMostDescriptors> wakeIndex{};
  wakeIndex.fill(-1);
  std::size_t used = 0;
  const int signalFd = SignalWakeDescriptor();
  if (signalFd >= 0) fds[used++] = pollfd{signalFd, POLLIN, 0};
  // A descriptor left out of the poll may have anything.
  std::uint32_t mayHaveInput = 0;
  for (std::size_t i = 0; i < wakeDescriptors.size() && i < 32; ++i) {
    const int fd = wakeDescriptors[i];
    if (fd >= 0 && used < fds.size()) {
      wakeIndex[used] = static_cast<int>(i);
      fds[used++] = pollfd{fd, POLLIN, 0};
    } else {
      mayHaveInput |= std::uint32_t{1} << i;
    }
  }
  // No events asked: poll still reports a hang-up or an error.
  for (int fd : hangupDescriptors) {
    if (fd >= 0 && used < fds.size()) fds[used++] = pollfd{fd, 0, 0};
  }
  // A signal during the wait ends it with EINTR before its byte is seen:
  // the byte is taken either way, so that the next wait sleeps again.
  const int ready = poll(fds.data(), used, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0 || (signalFd >= 0 && (fds[0].revents & POLLIN) != 0)) DrainSignalWakes();
  if (ready < 0) return WaitOutcome{};
  // A watched one has input, a hang-up or an error exactly when poll says so.
  WaitOutcome outcome{mayHaveInput, false};
  for (std::size_t k = signalFd >= 0 ? 1 : 0; k < used; ++k) {
    if (wakeIndex[k] >= 0 && fds[k].revents != 0) {
      outcome.mayHaveInput |= std::uint32_t{1} << wakeIndex[k];
    }
    if ((fds[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) outcome.mayHaveHungUp = true;
  }
  return outcome;
}

void PosixMultitasker::ReleaseFreedMemory() {
  // glibc keeps freed pages below the top of its heap resident; the trim
  // returns every whole free page, wherever it lies.
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace novra
