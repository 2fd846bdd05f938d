#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "door_state.h"
#include "errors/door_error.h"
#include "listings/host_user_base.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace novra {

namespace {

constexpr std::string_view kUserBaseVariable = "NOVRA_USER_BASE";
constexpr std::string_view kUserNameVariable = "NOVRA_USER_NAME";
constexpr std::string_view kDateOrderVariable = "NOVRA_DATE_ORDER";
// Synchronet's own pointer to its ctrl directory.
constexpr std::string_view kSynchronetCtrlVariable = "SBBSCTRL";

// Records per read: a few hundred KiB, so a pass makes few system calls and
// its memory does not grow with the base.
constexpr std::size_t kRecordsPerBlock = 256;
// A writer's lock on ENiGMA's database is waited for this long at most.
constexpr std::chrono::milliseconds kDatabaseBusyWait{1000};
// main.ini is a few KiB; more than this is not a Synchronet configuration.
constexpr std::size_t kMainIniLimit = 256 * 1024;

std::string Head(Files& files, const std::filesystem::path& path, std::int64_t& length) {
  const std::unique_ptr<ReadableFile> file = files.OpenRead(path);
  length = file->Size();
  std::string head(kUserBaseHeadSize, '\0');
  head.resize(file->ReadAt(0, head));
  return head;
}

// The date order Synchronet's configuration sets; month first when it
// cannot be read.
DateOrder SynchronetConfiguredOrder(DoorState& state, const std::filesystem::path& userFile) {
  const std::optional<std::string> ctrl = state.platform->environment.Get(kSynchronetCtrlVariable);
  // data/user/user.tab sits two levels below the directory that holds ctrl/.
  const std::filesystem::path mainIni =
      ctrl ? std::filesystem::path(*ctrl) / "main.ini"
           : userFile.parent_path().parent_path().parent_path() / "ctrl" / "main.ini";
  try {
    const std::unique_ptr<ReadableFile> file = state.platform->files.OpenRead(mainIni);
    std::string text(static_cast<std::size_t>(std::clamp<std::int64_t>(
                         file->Size(), 0, static_cast<std::int64_t>(kMainIniLimit))),
                     '\0');
    text.resize(file->ReadAt(0, text));
    return SynchronetDateOrder(text).value_or(DateOrder::MonthFirst);
  } catch (const DoorError&) {
    // No readable configuration (3.19 and earlier keep a binary one): the
    // host's default, unless the sysop says otherwise.
    return DateOrder::MonthFirst;
  }
}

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

HostUserOptions OptionsFor(DoorState& state, const UserBaseSource& source) {
  Environment& environment = state.platform->environment;
  HostUserOptions options;
  options.name = Setting(environment, kUserNameVariable, UserNameChoiceFrom, "alias or real")
                     .value_or(UserNameChoice::Alias);
  if (const auto order =
          Setting(environment, kDateOrderVariable, DateOrderFrom, "MDY, DMY or YMD")) {
    options.dateOrder = *order;
  } else if (source.kind == UserBaseKind::SynchronetTab ||
             source.kind == UserBaseKind::SynchronetDat) {
    options.dateOrder = SynchronetConfiguredOrder(state, source.path);
  }
  return options;
}

UserBaseSource Recognized(Files& files, const std::filesystem::path& path) {
  std::int64_t length = 0;
  const std::string head = Head(files, path, length);
  const auto kind = RecognizeUserBase(path.filename().string(), head, length);
  if (!kind) {
    throw DoorError(ErrorCode::BadFileMode, path.string() + " is no user base the door knows");
  }
  return UserBaseSource{path, *kind, {}};
}

template <typename Parse>
std::int64_t ForEachRecord(ReadableFile& file, std::size_t recordSize, bool locked, Parse parse,
                           const HostUserOptions& options,
                           const std::function<void(const UserRecordView&)>& visitor) {
  // Only whole records count: the host never leaves a part of one.
  const auto records = file.Size() / static_cast<std::int64_t>(recordSize);
  std::vector<char> block(kRecordsPerBlock * recordSize);
  HostUser user;
  std::int64_t visited = 0;
  for (std::int64_t first = 0; first < records;
       first += static_cast<std::int64_t>(kRecordsPerBlock)) {
    const auto inBlock = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kRecordsPerBlock), records - first));
    const std::span<char> wanted(block.data(), inBlock * recordSize);
    const std::int64_t offset = first * static_cast<std::int64_t>(recordSize);
    // A file cut short during the pass ends it where the records end.
    const std::size_t got =
        locked ? file.ReadAtShared(offset, wanted) : file.ReadAt(offset, wanted);
    const std::string_view bytes(block.data(), got);
    for (std::size_t start = 0; start + recordSize <= bytes.size(); start += recordSize) {
      if (!parse(bytes.substr(start, recordSize), options, user)) continue;
      ++visited;
      visitor(user.View());
    }
    if (got < wanted.size()) break;
  }
  return visited;
}

std::int64_t ForEachEnigmaUser(DoorState& state, const UserBaseSource& source,
                               const std::function<void(const UserRecordView&)>& visitor) {
  const std::unique_ptr<SqlDatabase> database =
      state.platform->databases.OpenReadOnly(source.path, kDatabaseBusyWait);
  HostUser user;
  std::int64_t visited = 0;
  database->ForEachRow(kEnigmaUserQuery, kEnigmaUserQueryParameters,
                       [&](std::span<const std::string_view> columns) {
                         if (columns.size() < 4) return;
                         if (!ParseEnigmaUser(columns[0], columns[1], columns[2], columns[3],
                                              source.options, state.platform->clock, user)) {
                           return;
                         }
                         ++visited;
                         visitor(user.View());
                       });
  return visited;
}

}  // namespace

std::optional<UserBaseSource> FindUserBase(DoorState& state) {
  const std::optional<std::string> named = state.platform->environment.Get(kUserBaseVariable);
  if (!named) return std::nullopt;
  Files& files = state.platform->files;
  std::filesystem::path path(*named);
  if (path.is_relative()) path = state.platform->workingDirectory / path;
  UserBaseSource source = Recognized(files, path);
  if (source.kind == UserBaseKind::SynchronetDat) {
    // Synchronet 3.20 converts user.dat to user.tab and keeps the old file.
    const std::filesystem::path current = path.parent_path() / "user.tab";
    if (files.Kind(current) == FileKind::RegularFile) source = Recognized(files, current);
  }
  source.options = OptionsFor(state, source);
  return source;
}

std::int64_t ForEachHostUser(DoorState& state, const UserBaseSource& source,
                             const std::function<void(const UserRecordView&)>& visitor) {
  switch (source.kind) {
    case UserBaseKind::SynchronetTab: {
      const std::unique_ptr<ReadableFile> file = state.platform->files.OpenRead(source.path);
      return ForEachRecord(*file, kSynchronetTabRecordSize, true, ParseSynchronetTabRecord,
                           source.options, visitor);
    }
    case UserBaseKind::SynchronetDat: {
      // As the host's own bulk readers of user.dat: no lock.
      const std::unique_ptr<ReadableFile> file = state.platform->files.OpenRead(source.path);
      return ForEachRecord(*file, kSynchronetDatRecordSize, false, ParseSynchronetDatRecord,
                           source.options, visitor);
    }
    case UserBaseKind::Enigma:
      return ForEachEnigmaUser(state, source, visitor);
    case UserBaseKind::SuperBbs:
      break;
  }
  throw DoorError(ErrorCode::IllegalFunctionCall, "SUSERS.BBS is read by its own pass");
}

}  // namespace novra
