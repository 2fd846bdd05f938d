#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "door_state.h"
#include "errors/door_error.h"
#include "platform/dos_services.h"
#include "startup/startup.h"

namespace novra {

namespace {

constexpr std::size_t kDropFileLines = 12;
// The longest text the door keeps of one line; the rest of a longer line is
// read past and dropped, so a damaged file cannot take the memory.
constexpr std::size_t kLongestLine = 32767;
constexpr int kEndOfFileByte = 26;  // Ctrl-Z

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The first lines of a text file. A line ends at CR LF, at a lone LF (a file
// written on Unix) or at a lone CR (where DOS's own line reader stops); a
// Ctrl-Z ends the file as it does for DOS text files; a last line without
// its line end still counts, so an editor that leaves it off does no harm.
std::vector<std::string> ReadTextLines(const std::string& dosPath,
                                       const std::filesystem::path& file, std::size_t count) {
  errno = 0;
  File in(std::fopen(file.c_str(), "rb"));
  if (!in) ThrowErrno("cannot open " + dosPath);

  std::vector<std::string> lines;
  std::string line;
  bool inLine = false;  // bytes read since the last line end
  auto endLine = [&] {
    lines.push_back(std::move(line));
    line.clear();
    inLine = false;
  };
  while (lines.size() < count) {
    const int byte = std::getc(in.get());
    if (byte == EOF || byte == kEndOfFileByte) {
      if (byte == EOF && std::ferror(in.get())) ThrowErrno("cannot read " + dosPath);
      if (inLine) endLine();
      break;
    }
    if (byte == '\n') {
      endLine();
    } else if (byte == '\r') {
      const int next = std::getc(in.get());
      if (next != '\n' && next != EOF) std::ungetc(next, in.get());
      endLine();
    } else {
      inLine = true;
      if (line.size() < kLongestLine) line.push_back(static_cast<char>(byte));
    }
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
  state.SecurityText = "32768";
}

void TakeDropFileLines(DoorState& state, const std::vector<std::string>& lines) {
  state.BbsName = lines[0];
  // Lines 2 and 3 (the sysop's name), 6 (network type) and 9 (the caller's
  // location) are not kept.
  state.ComPortText = lines[3].empty() ? std::string() : lines[3].substr(lines[3].size() - 1);
  state.BaudLine = lines[4];
  state.CallerName = lines[6] + " " + lines[7];
  state.CallerLocation.clear();
  state.GraphicsText = lines[9];
  state.SecurityText = lines[10];
  state.MinutesLeftText = lines[11];
}

[[noreturn]] void EndWithDropFileComplaint(DoorState& state) {
  LocalClearScreen(state);
  LocalWriteLine(state, "");
  LocalWriteLine(state, "ERROR: " + state.DropFilePath + " not found or BBS type not recognized");
  LocalWriteLine(state, "");
  LocalWriteLine(state, "Novra is a SuperBBS door and is designed for SuperBBS.");
  LocalWriteLine(state, "");
  LocalWriteLine(state, "example:   NOVRA C:\\BBS\\DORINFO1.DEF");
  throw EndProgram{};
}

}  // namespace

void ReadDropFile(DoorState& state) {
  state.DropFileState = -1;
  if (state.DropFilePath.empty()) {
    SetLocalDefaults(state);
    state.DropFileState = 0;
    return;
  }

  const std::filesystem::path& here = state.platform->workingDirectory;
  if (FileExists(here, state.DropFilePath) &&
      state.DropFilePath.find("DORINFO") != std::string::npos) {
    state.DropFileState = 1;
  }

  if (state.DropFileState == 1) {
    const std::vector<std::string> lines =
        ReadTextLines(state.DropFilePath, ResolveDosPath(here, state.DropFilePath), kDropFileLines);
    if (lines.size() < kDropFileLines) {
      throw DoorError(62, "Input past end of file: " + state.DropFilePath);
    }
    TakeDropFileLines(state, lines);
    state.DropFileRead = 1;
  }

  if (state.DropFileState != 1 || state.DropFileRead == 0) EndWithDropFileComplaint(state);
}

}  // namespace novra
