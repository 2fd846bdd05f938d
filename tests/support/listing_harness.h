#pragma once

// A DoorState on the fakes, in a temporary working directory, for testing
// the listings and the error trap without the whole program flow.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/door_services.h"
#include "door_state.h"
#include "listings/listings.h"
#include "startup/startup.h"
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
    SetProgramTexts(state);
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

enum class Graphics { Ascii, Ansi, Avatar };

inline const char* GraphicsName(Graphics mode) {
  return mode == Graphics::Ascii ? "ascii" : mode == Graphics::Ansi ? "ansi" : "avatar";
}

// The door opened for a caller on the inherited line (or in local mode), as
// the program flow leaves it before the first listing; what the open sent is
// cleared, so that Sent() holds only what the screens send.
struct OpenDoorHarness : ListingHarness {
  explicit OpenDoorHarness(Graphics mode, bool local = false,
                           LocalDateTime now = {2026, 12, 22, 12, 0, 0, 0}) {
    fake.clock.Set(now);
    state.DropFilePath = "DORINFO1.DEF";
    state.BbsName = local ? "" : "MY BBS";
    state.CallerName = "JANE SMITH";
    state.BaudLine = local ? "0 BAUD,N,8,1" : "2400 BAUD,N,8,1";
    state.ComPortText = local ? "0" : "1";
    state.GraphicsText = mode == Graphics::Ascii ? "0" : mode == Graphics::Ansi ? "1" : "2";
    state.MinutesLeftText = "45";
    state.SecurityText = "100";
    state.Handshake = 2;
    BuildDoorState(state);
    DoorOpen(state, state.DoorMessages, state.DoorSettings, state.CommSelect, state.Handshake,
             state.Irq);
    ClearSent();
  }
  const std::string& Sent() const { return fake.lines.caller->fromDoor; }
  void ClearSent() { fake.lines.caller->fromDoor.clear(); }
  std::string LocalRow(int row) const { return ScreenRow(state.console.screen, row); }
};

}  // namespace novra::testing
