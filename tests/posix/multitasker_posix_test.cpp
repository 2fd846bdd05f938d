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

// What the wait gives back: which descriptors may have input, so that the
// keyboard need not ask its terminal again in the same turn.
TEST_F(PosixRelease, SaysWhichDescriptorsMayHaveInput) {
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  struct Case {
    const char* what;
    bool firstHasInput;
    bool secondHasInput;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"input on the first only", true, false, 0b001},
      {"input on the second only", false, true, 0b010},
      {"input on both", true, true, 0b011},
  };
  for (const Case& c : cases) {
    if (c.firstHasInput) {
      ASSERT_EQ(write(ends_[1], "k", 1), 1);
    }
    if (c.secondHasInput) {
      ASSERT_EQ(write(other[1], "k", 1), 1);
    }
    // The third is none at all: the wait cannot tell, so it may have input.
    const int descriptors[] = {ends_[0], other[0], -1};
    const WaitOutcome seen = multitasker.ReleaseTimeSlice(descriptors, {}, 1000);
    EXPECT_EQ(seen.mayHaveInput, c.expected | 0b100) << c.what;
    EXPECT_FALSE(seen.mayHaveHungUp) << c.what;
    char byte;
    if (c.firstHasInput) {
      ASSERT_EQ(read(ends_[0], &byte, 1), 1);
    }
    if (c.secondHasInput) {
      ASSERT_EQ(read(other[0], &byte, 1), 1);
    }
  }
  const int descriptors[] = {ends_[0], other[0]};
  const WaitOutcome empty = multitasker.ReleaseTimeSlice(descriptors, {}, 0);
  EXPECT_EQ(empty.mayHaveInput, 0U) << "both empty at the end";
  EXPECT_FALSE(empty.mayHaveHungUp);
  close(other[1]);
  const WaitOutcome hungUp = multitasker.ReleaseTimeSlice(descriptors, {}, 0);
  EXPECT_EQ(hungUp.mayHaveInput, 0b10U) << "a hang-up is news";
  EXPECT_TRUE(hungUp.mayHaveHungUp);
  // A hang-up descriptor is watched for that alone.
  int sending[2];
  ASSERT_EQ(pipe(sending), 0);
  close(sending[0]);  // the caller stopped reading
  const int hangups[] = {sending[1]};
  const int watched[] = {ends_[0]};
  const WaitOutcome readerGone = multitasker.ReleaseTimeSlice(watched, hangups, 0);
  EXPECT_EQ(readerGone.mayHaveInput, 0U);
  EXPECT_TRUE(readerGone.mayHaveHungUp);
  close(sending[1]);
  close(other[0]);
}

TEST_F(PosixRelease, AWaitEndsWhenItIsDue) {
  const int descriptors[] = {ends_[0]};
  const auto start = Clock::now();
  multitasker.ReleaseTimeSlice(descriptors, {}, 100);
  EXPECT_GE(Clock::now() - start, 90ms);
}

}  // namespace
}  // namespace novra
