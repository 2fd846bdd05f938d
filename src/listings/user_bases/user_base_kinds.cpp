/*
 * Turns the environment and a file's content into one open reader. The path leads from the named
 * file through its first bytes and length to the table of kinds, whose entries are asked in turn
 * whether they fit, and the chosen entry's own open function then builds the reader. Recognition
 * keeps no state, so a kind's open function may call it again, as the user.dat one does when a
 * user.tab lies beside it.
 */
#include "listings/user_bases/user_base_kinds.h"

#include <array>
#include <string>

#include "errors/door_error.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "text/ascii_case.h"
#include "trace/trace.h"

namespace novra {

// Each kind's own file defines its entry.
extern const UserBaseKind kSuperBbsKind;
extern const UserBaseKind kSynchronetTabKind;
extern const UserBaseKind kSynchronetDatKind;
extern const UserBaseKind kEnigmaKind;
extern const UserBaseKind kWwivKind;
extern const UserBaseKind kMysticKind;

namespace {

// In the order content alone is tried: a kind with a mark of its own
// before one a mark could be mistaken in, SUSERS.BBS (no mark) last.
constexpr std::array kKinds = {
    &kEnigmaKind,         // enigma.cpp
    &kSynchronetTabKind,  // synchronet.cpp
    &kSynchronetDatKind,  // synchronet.cpp
    &kWwivKind,           // wwiv.cpp
    &kMysticKind,         // mystic.cpp
    &kSuperBbsKind,       // susers_bbs.cpp
};

constexpr std::string_view kUserBaseVariable = "NOVRA_USER_BASE";
constexpr std::string_view kUserNameVariable = "NOVRA_USER_NAME";
constexpr std::string_view kDateOrderVariable = "NOVRA_DATE_ORDER";

// A setting's value as its parser reads it; nothing when it is not set. A
// value the parser does not know is refused.
template <typename Value>
std::optional<Value> Setting(Environment& environment, std::string_view name,
                             std::optional<Value> (*parse)(std::string_view),
                             std::string_view expected) {
  const std::optional<std::string> text = environment.Get(name);
  if (!text) return std::nullopt;
  const std::optional<Value> value = parse(*text);
  if (!value) {
    throw DoorError(ErrorCode::IllegalFunctionCall,
                    std::string(name) + "=" + *text + ": " + std::string(expected));
  }
  return value;
}

// Both settings are parsed whatever the kind, so a bad date order stops even a Mystic run, which
// has no use for one.
UserBaseSettings SettingsFrom(Environment& environment) {
  UserBaseSettings settings;
  settings.name = Setting(environment, kUserNameVariable, UserNameChoiceFrom, "alias or real")
                      .value_or(UserNameChoice::Alias);
  // Left empty when unset, so that Synchronet's open function can tell this from a choice and ask
  // main.ini instead.
  settings.dateOrder = Setting(environment, kDateOrderVariable, DateOrderFrom, "MDY, DMY or YMD");
  return settings;
}

}  // namespace

std::span<const UserBaseKind* const> UserBaseKinds() {
  return kKinds;
}

const UserBaseKind* RecognizeUserBase(std::string_view fileName, std::string_view head,
                                      std::int64_t length) {
  const UserBaseHead file{head, length};
  for (const UserBaseKind* kind : kKinds) {
    // ENiGMA's entry has no file name, so only the second loop can find it.
    if (!kind->fileName.empty() && EqualIgnoringAsciiCase(fileName, kind->fileName) &&
        kind->fits(file, true)) {
      return kind;
    }
  }
  // A file that failed under its own name gets another chance here: an SQLite database called
  // SUSERS.BBS ends up as ENiGMA's.
  for (const UserBaseKind* kind : kKinds) {
    if (kind->fits(file, false)) return kind;
  }
  return nullptr;
}

const UserBaseKind& RecognizedUserBase(Files& files, const std::filesystem::path& path) {
  const std::unique_ptr<ReadableFile> file = files.OpenRead(path);
  std::string head(kUserBaseHeadSize, '\0');
  // Cut to the bytes really read: the kinds test the head's size, and leftover zeros would count
  // as content.
  head.resize(file->ReadAt(0, head));
  // The whole file's length goes along because the head is capped, and some kinds need whole
  // records: 1368 bytes make two of 684, 1400 leave 32 over.
  const UserBaseKind* kind = RecognizeUserBase(path.filename().string(), head, file->Size());
  if (kind == nullptr) {
    throw DoorError(ErrorCode::BadFileMode, path.string() + " is no user base the door knows");
  }
  return *kind;
}

std::unique_ptr<UserBaseReader> FindUserBaseReader(Platform& platform) {
  const std::optional<std::string> named = platform.environment.Get(kUserBaseVariable);
  if (!named) {
    Trace(platform, [] { return std::string("user base: SUSERS.BBS in the working directory"); });
    // The empty path makes the reader look the name up again at each pass. The other settings are
    // not read here, so a bad one goes unnoticed.
    return OpenSusersReader(platform, {});
  }
  std::filesystem::path path(*named);
  if (path.is_relative()) path = platform.workingDirectory / path;
  const UserBaseKind& kind = RecognizedUserBase(platform.files, path);
  Trace(platform, [&] {
    return "user base: " + std::string(kind.name) + " at " + TraceBytes(path.string());
  });
  return kind.open(platform, path, SettingsFrom(platform.environment));
}

}  // namespace novra
