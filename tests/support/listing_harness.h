#pragma once

// A DoorState on the fakes, in a temporary working directory, for testing
// the listings and the error trap without the whole program flow.

#include <cstdint>
#include <memory>
#include <string>

#include "startup/door_state.h"
#include "support/door_run.h"
#include "support/fake_platform.h"

namespace novra::testing {

struct ListingHarness {
  TempDir dir;
  FakePlatform fake{dir.Path()};
  DoorState state;

  ListingHarness() {
    state.platform = &fake.platform;
    state.console.display = &fake.display;
    state.console.keyboard = &fake.keyboard;
    state.console.clock = &fake.clock;
    state.comm.provider = &fake.lines;
    state.ProgramName = "Novra";
    state.VersionText = "v4.2";
    state.AuthorName = "Brenholt";
  }

  // Hands the state an opened line to the scripted caller, as DoorOpen would.
  void OpenCallerLine() {
    state.comm.line = std::make_unique<FakeLine>(fake.lines.caller);
    state.comm.open = true;
    fake.lines.caller->open = true;
    state.door.LocalMode = 0;
  }

  void WriteUserBase(const std::string& bytes, const std::string& name = "SUSERS.BBS") {
    dir.Write(name, bytes);
  }
};

}  // namespace novra::testing
