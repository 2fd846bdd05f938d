#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "door/door_services.h"
#include "support/door_harness.h"

namespace novra {
namespace {

// A sysop's keyboard with a descriptor of its own that remembers what each
// wait told it.
class WaitedOnKeyboard final : public Keyboard {
 public:
  std::optional<Key> PollKey() override { return std::nullopt; }
  bool KeyWaiting() override { return false; }
  bool AltKeyNext() override { return false; }
  int WaitDescriptor() const override { return 7; }
  void WaitEnded(bool mayHaveInput) override { told.push_back(mayHaveInput); }
  std::vector<bool> told;
};

// What the wait saw of the console reaches the keyboard, so that it need not
// ask its terminal again in the same turn; nothing else it saw does.
TEST(DoorRelease, TellsTheKeyboardWhetherTheWaitSawItsInput) {
  struct Case {
    const char* what;
    std::uint32_t mayHaveInput;  // bit 0 the line's descriptor, bit 1 the console's
    bool told;
  };
  const Case cases[] = {
      {"the wait cannot tell", kMayAllHaveInput, true},
      {"only the caller's line", 0b01, false},
      {"only the console", 0b10, true},
      {"neither: the wait timed out", 0b00, false},
  };
  for (const Case& c : cases) {
    WaitedOnKeyboard keyboard;
    testing::DoorHarness door(testing::DoorLine{}, &keyboard);
    door.Open();
    keyboard.told.clear();
    door.fake.multitasker.mayHaveInput = c.mayHaveInput;
    ReleaseTimeSlice(door.fake.multitasker, door.state.comm, door.state.console, 100);
    EXPECT_EQ(keyboard.told, std::vector<bool>{c.told}) << c.what;
  }
}

}  // namespace
}  // namespace novra
