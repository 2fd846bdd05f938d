#include "startup/bulletin_run.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "console/cp437.h"
#include "door_state.h"
#include "errors/door_error.h"
#include "errors/error_trap.h"
#include "listings/bulletin.h"
#include "listings/listings.h"
#include "listings/user_bases/user_base_kinds.h"
#include "startup/startup.h"

namespace novra {

namespace {

constexpr std::string_view kBulletinWord = "--bulletin";

constexpr std::string_view kBulletinUsage =
    "usage: novra --bulletin [--day | --week | --month] [--graphics ansi|avatar|ascii]\n"
    "                        [--charset cp437|utf-8] [--bbs-name NAME | --drop-file PATH]\n"
    "                        [-o FILE]\n";

struct BulletinRequest {
  BulletinLook look;
  bool utf8 = false;
  std::optional<std::string> dropFile;
  std::optional<std::string> output;
};

// A command line that cannot be a bulletin's.
struct UsageError {
  std::string complaint;
};

// The value after an option that takes one.
const std::string& ValueOf(std::span<const std::string> arguments, std::size_t& k) {
  if (k + 1 >= arguments.size()) throw UsageError{arguments[k] + " needs a value"};
  return arguments[++k];
}

template <typename Value, std::size_t N>
Value Choice(std::string_view option, const std::string& value,
             const std::array<std::pair<std::string_view, Value>, N>& choices) {
  for (const auto& [name, choice] : choices) {
    if (value == name) return choice;
  }
  std::string known;
  for (const auto& [name, choice] : choices)
    known += (known.empty() ? "" : ", ") + std::string(name);
  throw UsageError{std::string(option) + " " + value + ": use one of " + known};
}

BulletinRequest ParseBulletinCommand(std::span<const std::string> arguments) {
  BulletinRequest request;
  bool periodGiven = false;
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    const std::string& option = arguments[k];
    if (option == "--day" || option == "--week" || option == "--month") {
      if (periodGiven) throw UsageError{"give one of --day, --week and --month"};
      periodGiven = true;
      request.look.period = option == "--day"    ? BulletinPeriod::Day
                            : option == "--week" ? BulletinPeriod::Week
                                                 : BulletinPeriod::Month;
    } else if (option == "--graphics") {
      request.look.graphics = Choice<BulletinGraphics, 3>(option, ValueOf(arguments, k),
                                                          {{{"ansi", BulletinGraphics::Ansi},
                                                            {"avatar", BulletinGraphics::Avatar},
                                                            {"ascii", BulletinGraphics::Ascii}}});
    } else if (option == "--charset") {
      request.utf8 =
          Choice<bool, 2>(option, ValueOf(arguments, k), {{{"cp437", false}, {"utf-8", true}}});
    } else if (option == "--bbs-name") {
      request.look.bbsName = ValueOf(arguments, k);
    } else if (option == "--drop-file") {
      request.dropFile = ValueOf(arguments, k);
    } else if (option == "-o") {
      request.output = ValueOf(arguments, k);
      if (request.output->empty()) throw UsageError{"-o needs a file name"};
    } else {
      throw UsageError{"unknown option " + option};
    }
  }
  if (request.dropFile && !request.look.bbsName.empty()) {
    throw UsageError{"give --bbs-name or --drop-file, not both"};
  }
  return request;
}

std::filesystem::path Below(const Platform& platform, const std::string& path) {
  const std::filesystem::path given(path);
  return given.is_relative() ? platform.workingDirectory / given : given;
}

// The bulletin must never take the place of the base it is made from.
void RefuseToOverwrite(Files& files, const std::filesystem::path& output,
                       const UserBaseStamp& base) {
  const std::optional<FileStamp> existing = files.Stamp(output);
  if (!existing) return;
  for (const std::optional<FileStamp>& file : {base.base, base.journal}) {
    if (file && file->device == existing->device && file->inode == existing->inode) {
      throw DoorError(ErrorCode::PermissionDenied,
                      output.string() + " is the user base, not a bulletin");
    }
  }
}

std::string BulletinFor(const BulletinRequest& request, Platform& platform) {
  BulletinLook look = request.look;
  if (request.dropFile)
    look.bbsName = DropFileBbsName(platform.files, Below(platform, *request.dropFile));
  const std::unique_ptr<UserBaseReader> reader = FindUserBaseReader(platform);
  if (request.output)
    RefuseToOverwrite(platform.files, Below(platform, *request.output), reader->Stamp());
  DoorState texts;
  SetProgramTexts(texts);
  const LocalDateTime today = platform.clock.Now();
  std::string bulletin = BulletinText(GatherBulletinEntries(*reader, today, look.period), today,
                                      look, texts.MonthNames);
  if (!request.utf8) return bulletin;
  std::string utf8;
  AppendUpperHalfAsUtf8(utf8, bulletin);
  return utf8;
}

}  // namespace

bool IsBulletinCommand(std::span<const std::string> arguments) {
  return !arguments.empty() && arguments[0] == kBulletinWord;
}

ProgramOutput RunBulletin(std::span<const std::string> arguments, Platform& platform) {
  BulletinRequest request;
  try {
    request = ParseBulletinCommand(arguments);
  } catch (const UsageError& error) {
    return {kBulletinUsageError, "",
            "novra --bulletin: " + error.complaint + "\n" + std::string(kBulletinUsage)};
  }
  try {
    std::string bulletin = BulletinFor(request, platform);
    if (!request.output) return {kBulletinWritten, std::move(bulletin), ""};
    platform.files.ReplaceWhole(Below(platform, *request.output), bulletin);
    return {kBulletinWritten, "", ""};
  } catch (const std::exception& failure) {
    const std::string outcome =
        request.output ? *request.output + " not written, any earlier one is kept" : "no bulletin";
    return {kBulletinFailed, "",
            "novra --bulletin: " + outcome + ": " + failure.what() + " (error " +
                std::to_string(ErrorCodeOf(failure)) + ")\n"};
  }
}

}  // namespace novra
