#include "posix/multitasker_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "posix/signals.h"

namespace novra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A wait the door asked to last a minute ends at once for input or a
// signal; a short one ends when it is due.
class PosixRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ASSERT_EQ(pipe(ends_), 0);
  }
  void TearDown() override {
    close(ends_[0]);
    close(ends_[1]);
    HangupSignalled();
    TakeTerminateSignal();
  }
  int ends_[2] = {-1, -1};
  PosixMultitasker multitasker;
};

TEST_F(PosixRelease, InputEndsTheWait) {
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(write(ends_[1], "k", 1), 1);
  });
  const int descriptors[] = {-1, ends_[0]};
  const auto start = Clock::now();
  multitasker.ReleaseTimeSlice(descriptors, {}, 60000);
  writer.join();
  EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(PosixRelease, ATerminateSignalEndsTheWait) {
  std::thread killer([] {
    std::this_thread::sleep_for(50ms);
    kill(getpid(), SIGTERM);
  });
  const int descriptors[] = {ends_[0]};
  const auto start = Clock::now();
  multitasker.ReleaseTimeSlice(descriptors, {}, 60000);
  killer.join();
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_TRUE(TakeTerminateSignal());
  // The wake is taken with the wait: the next one sleeps again.
  const auto again = Clock::now();
  multitasker.ReleaseTimeSlice(descriptors, {}, 100);
  EXPECT_GE(Clock::now() - again, 90ms);
}

TEST_F(PosixRelease, AWaitEndsWhenItIsDue) {
  const int descriptors[] = {ends_[0]};
  const auto start = Clock::now();
  multitasker.ReleaseTimeSlice(descriptors, {}, 100);
  EXPECT_GE(Clock::now() - start, 90ms);
}

}  // namespace
}  // namespace novra
