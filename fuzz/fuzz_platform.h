#pragma once

// The fakes of the tests, made afresh for each input over a scratch working
// directory that is emptied for it: nothing one input leaves (an echoed
// line, a file, the clock's time) reaches the next, and what an input
// allocates is freed when it is done, so that leak checks hold.

#include <filesystem>
#include <memory>

#include "door_state.h"
#include "startup/program_flow.h"
#include "support/door_run.h"
#include "support/fake_platform.h"

namespace novra::fuzz {

// One directory for the whole run: making one for each input would cost
// more than most inputs do.
inline const testing::TempDir& ScratchDirectory() {
  static const testing::TempDir dir;
  return dir;
}

inline const testing::TempDir& EmptiedScratchDirectory() {
  const testing::TempDir& dir = ScratchDirectory();
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::filesystem::remove_all(entry.path());
  }
  return dir;
}

struct FuzzPlatform {
  const testing::TempDir& dir = EmptiedScratchDirectory();
  testing::FakePlatform fake{dir.Path()};

  std::unique_ptr<DoorState> FreshDoorState() {
    auto state = std::make_unique<DoorState>();
    ConnectPlatform(*state, fake.platform);
    return state;
  }
};

}  // namespace novra::fuzz
