#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "door_state.h"
#include "errors/door_error.h"
#include "startup/startup.h"
#include "text/ascii_case.h"

namespace novra {

namespace {

constexpr std::string_view kGraphicsVariable = "NOVRA_GRAPHICS";
constexpr std::string_view kGraphicsComplaint =
    " * INVALID NOVRA_GRAPHICS SETTING: USE 0 OR ASCII, 1 OR ANSI, 2 OR AVATAR * ";

struct GraphicsName {
  std::string_view digit;  // the drop file's own form
  std::string_view word;
};

// Hosts disagree on what line 10 means (RBBS has 2 for ANSI colour), so the
// sysop names the mode instead.
constexpr std::array<GraphicsName, 3> kGraphicsNames{{
    {"0", "ASCII"},
    {"1", "ANSI"},
    {"2", "AVATAR"},
}};

}  // namespace

void TakeGraphicsSetting(DoorState& state) {
  const std::optional<std::string> value = state.platform->environment.Get(kGraphicsVariable);
  if (!value) return;
  for (const GraphicsName& name : kGraphicsNames) {
    if (*value == name.digit || EqualIgnoringAsciiCase(*value, name.word)) {
      state.GraphicsText = std::string(name.digit);
      return;
    }
  }
  ShowStartupComplaint(state, kGraphicsComplaint);
  throw EndProgram{};
}

}  // namespace novra
