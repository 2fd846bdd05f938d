#include <optional>
#include <string>
#include <string_view>

#include "door_state.h"
#include "errors/door_error.h"
#include "line/caller_charset.h"
#include "startup/startup.h"

namespace novra {

namespace {

constexpr std::string_view kCharsetVariable = "NOVRA_CHARSET";
constexpr std::string_view kCharsetComplaint =
    " * INVALID NOVRA_CHARSET SETTING: USE CP437, UTF-8 OR AUTO * ";

}  // namespace

void TakeCharsetSetting(DoorState& state) {
  const std::optional<std::string> value = state.platform->environment.Get(kCharsetVariable);
  if (!value) return;
  if (const std::optional<CharsetChoice> choice = ParseCharsetChoice(*value)) {
    state.CallerCharset = *choice;
    return;
  }
  ShowStartupComplaint(state, kCharsetComplaint);
  throw EndProgram{};
}

}  // namespace novra
