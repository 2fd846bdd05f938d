#pragma once

// The fakes of the tests, made once per harness run: a scratch working
// directory for the files an input becomes, and a fresh DoorState on them
// for each input.

#include <memory>

#include "door_state.h"
#include "startup/program_flow.h"
#include "support/door_run.h"
#include "support/fake_platform.h"

namespace novra::fuzz {

struct FuzzPlatform {
  testing::TempDir dir;
  testing::FakePlatform fake{dir.Path()};
};

inline FuzzPlatform& SharedPlatform() {
  static FuzzPlatform platform;
  return platform;
}

inline std::unique_ptr<DoorState> FreshDoorState() {
  auto state = std::make_unique<DoorState>();
  ConnectPlatform(*state, SharedPlatform().fake.platform);
  return state;
}

}  // namespace novra::fuzz
