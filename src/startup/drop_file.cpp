#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door_state.h"
#include "errors/door_error.h"
#include "platform/dos_services.h"
#include "platform/files.h"
#include "startup/startup.h"
#include "trace/trace.h"

namespace novra {

namespace {

constexpr std::size_t kDropFileLines = 12;
// The longest text the door keeps of one line; the rest of a longer line is
// read past and dropped, so a damaged file cannot take the memory.
constexpr std::size_t kLongestLine = 32767;
constexpr std::uint8_t kEndOfFileByte = 26;  // Ctrl-Z

// The bytes of a file one at a time, read in blocks.
class ByteReader {
 public:
  explicit ByteReader(ReadableFile& file) : file_(file) {}
  // The next byte, or nothing at the end of the file.
  std::optional<std::uint8_t> Next() {
    if (next_ == filled_) {
      filled_ = file_.ReadAt(offset_, block_);
      offset_ += static_cast<std::int64_t>(filled_);
      next_ = 0;
      if (filled_ == 0) return std::nullopt;
    }
    return static_cast<std::uint8_t>(block_[next_++]);
  }
  // The next byte without taking it.
  std::optional<std::uint8_t> Peek() {
    const std::optional<std::uint8_t> byte = Next();
    if (byte) --next_;
    return byte;
  }

 private:
  ReadableFile& file_;
  std::array<char, 4096> block_{};
  std::size_t filled_ = 0;
  std::size_t next_ = 0;
  std::int64_t offset_ = 0;
};

// The first lines of a text file. A line ends at CR LF, at a lone LF (a file
// written on Unix) or at a lone CR (where DOS's own line reader stops); a
// Ctrl-Z ends the file as it does for DOS text files; a last line without
// its line end still counts, so an editor that leaves it off does no harm.
std::vector<std::string> ReadTextLines(ReadableFile& file, std::size_t count) {
  ByteReader in(file);
  std::vector<std::string> lines;
  std::string line;
  bool inLine = false;  // bytes read since the last line end
  auto endLine = [&] {
    lines.push_back(std::move(line));
    line.clear();
    inLine = false;
  };
  while (lines.size() < count) {
    const std::optional<std::uint8_t> byte = in.Next();
    if (!byte || *byte == kEndOfFileByte) {
      if (inLine) endLine();
      break;
    }
    if (*byte == '\n') {
      endLine();
    } else if (*byte == '\r') {
      if (in.Peek() == '\n') in.Next();
      endLine();
    } else {
      inLine = true;
      if (line.size() < kLongestLine) line.push_back(static_cast<char>(*byte));
    }
  }
  return lines;
}

// The lines the door reads; `name` says which file in the complaint.
std::vector<std::string> ReadDropFileLines(Files& files, const std::filesystem::path& path,
                                           const std::string& name) {
  std::vector<std::string> lines = ReadTextLines(*files.OpenRead(path), kDropFileLines);
  if (lines.size() < kDropFileLines) {
    throw DoorError(ErrorCode::InputPastEndOfFile, "Input past end of file: " + name);
  }
  return lines;
}

void SetLocalDefaults(DoorState& state) {
  state.DropFilePath = "No file Name";
  state.CallerName = "Unknown";
  state.CallerLocation = "Nowhere";
  state.BaudLine = "0 BAUD,N,8,1";
  state.ComPortText = "0";
  state.GraphicsText = "2";
  state.MinutesLeftText = "180";
}

void TakeDropFileLines(DoorState& state, const std::vector<std::string>& lines) {
  state.BbsName = lines[0];
  // Lines 2 and 3 (the sysop's name), 6 (network type), 9 (the caller's
  // location) and 11 (the security level) are not kept.
  state.ComPortText = lines[3].empty() ? std::string() : lines[3].substr(lines[3].size() - 1);
  state.BaudLine = lines[4];
  state.CallerName = lines[6] + " " + lines[7];
  state.CallerLocation.clear();
  state.GraphicsText = lines[9];
  state.MinutesLeftText = lines[11];
}

// A host whose command line lost the drop file (cut short, mistyped) has the
// caller on standard input: local mode there would hand the caller the
// sysop's screen and keys. The host's log hears why; the caller, in a few
// words, that the door will not run.
constexpr std::string_view kNoDropFileComplaint =
    "Novra: no drop file, and standard input may be a caller's line: not starting "
    "in local mode (novra --local starts it on purpose)";
constexpr std::string_view kNoDropFileToCaller =
    "\r\nThis door cannot start: the BBS gave it no drop file. Please tell the sysop.\r\n";

[[noreturn]] void EndWithoutDropFile(DoorState& state) {
  Trace(*state.platform, [] { return std::string("end: no drop file, local mode refused"); });
  LocalWriteLine(state.console, kNoDropFileComplaint);
  state.platform->lines.TellStartFailure(kNoDropFileToCaller);
  throw EndProgram{};
}

[[noreturn]] void EndWithDropFileComplaint(DoorState& state) {
  Trace(*state.platform, [&] {
    return "end: drop file " + TraceBytes(state.DropFilePath) + " not found or not recognized";
  });
  LocalClearScreen(state.console);
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console,
                 "ERROR: " + state.DropFilePath + " not found or BBS type not recognized");
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console, "Novra is a SuperBBS door and is designed for SuperBBS.");
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console, "example:   NOVRA C:\\BBS\\DORINFO1.DEF");
  throw EndProgram{};
}

}  // namespace

bool LocalModeAllowed(DoorState& state) {
  return state.LocalModeRequested ||
         state.platform->lines.StandardStreamsOwner() != StreamsOwner::MaybeCaller;
}

void ReadDropFile(DoorState& state) {
  if (state.DropFilePath.empty()) {
    if (!LocalModeAllowed(state)) EndWithoutDropFile(state);
    Trace(*state.platform, [] { return std::string("no drop file: local mode"); });
    SetLocalDefaults(state);
    return;
  }

  Files& files = state.platform->files;
  const std::filesystem::path& here = state.platform->workingDirectory;
  if (!FileExists(files, here, state.DropFilePath, &state.DropFileLookup) ||
      state.DropFilePath.find(kDropFileWord) == std::string::npos) {
    EndWithDropFileComplaint(state);
  }
  const std::vector<std::string> lines = ReadDropFileLines(
      files, ResolveDosPath(files, here, state.DropFilePath, &state.DropFileLookup),
      state.DropFilePath);
  Trace(*state.platform, [&] { return "drop file " + TraceBytes(state.DropFilePath) + ":"; });
  for (const std::string& line : lines) {
    Trace(*state.platform, [&] { return "  [" + TraceBytes(line) + "]"; });
  }
  TakeDropFileLines(state, lines);
}

std::string DropFileBbsName(Files& files, const std::filesystem::path& path) {
  return ReadDropFileLines(files, path, path.string()).front();
}

}  // namespace novra
