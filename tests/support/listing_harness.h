#pragma once

// The door harness with the program's texts, for testing the listings and
// the error trap without the whole program flow.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listings/listings.h"
#include "support/door_harness.h"

namespace novra::testing {

struct ListingHarness : DoorHarness {
  explicit ListingHarness(const DoorLine& line = {}) : DoorHarness(line) { SetProgramTexts(state); }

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

// One pass of ForEachUser, a listed user at a time.
inline void ForEachListedUser(DoorState& state,
                              const std::function<void(const UserRecordView&)>& visitor) {
  ForEachUser(state, [&visitor](const UserRecordBlock& users) {
    for (std::size_t k = 0; k < users.size(); ++k) visitor(users[k]);
  });
}

enum class Graphics { Ascii, Ansi, Avatar };

inline const char* GraphicsName(Graphics mode) {
  return mode == Graphics::Ascii ? "ascii" : mode == Graphics::Ansi ? "ansi" : "avatar";
}

// The door opened for a caller on the inherited line (or in local mode), as
// the program flow leaves it before the first listing; what the open sent is
// cleared, so that Sent() holds only what the screens send.
struct OpenDoorHarness : ListingHarness {
  explicit OpenDoorHarness(Graphics mode, bool local = false,
                           LocalDateTime now = {2026, 12, 22, 12, 0, 0, 0})
      : ListingHarness(CallerFor(mode, local)) {
    fake.clock.Set(now);
    state.Handshake = 2;
    DoorOpen(state, state.DoorMessages, state.DoorSettings, state.CommSelect, state.Handshake,
             state.Irq);
    ClearSent();
  }
  void ClearSent() { fake.lines.caller->fromDoor.clear(); }
  static DoorLine CallerFor(Graphics mode, bool local) {
    return DoorLine{
        .comPort = local ? "0" : "1",
        .graphics = mode == Graphics::Ascii  ? "0"
                    : mode == Graphics::Ansi ? "1"
                                             : "2",
        .minutes = "45",
        .callerName = "JANE SMITH",
        .baudLine = local ? "0 BAUD,N,8,1" : "2400 BAUD,N,8,1",
        .bbsName = local ? "" : "MY BBS",
    };
  }
  std::string LocalRow(int row) const { return Row(row); }
};

}  // namespace novra::testing
