#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace novra {

class Files;

// The door's command-line options, and the word a drop file's name holds:
// the command tail must know them to leave an option or a drop file as such.
inline constexpr std::string_view kHandshakeOption = "/HSK";
inline constexpr std::string_view kInterruptOption = "/IRQ";
inline constexpr std::string_view kDropFileOption = "/PTH";
inline constexpr std::string_view kDropFileWord = "DORINFO";

// The command tail: the arguments joined with single blanks. An argument
// that is an absolute Linux path of an existing file (as hosts pass the drop
// file: /sbbs/node1/DORINFO1.DEF) and not an option (/HSK, /IRQ, /PTH) is
// given in its DOS form, with backslashes, so that it reads as a bare
// drop-file path rather than as options.
// A DOS path and the Linux path it resolved to. Start-up looks the drop file
// up for the command tail, for its existence test and for its reading, and
// each lookup may list every folder on the way: the first one's answer
// serves the others.
struct DosPathResolution {
  std::string dosPath;
  std::filesystem::path resolved;
  bool made = false;
};

// `known`, when given, keeps the resolution the tail makes of a drop file's
// path.
std::string CommandTailFromArguments(Files& files, const std::filesystem::path& workingDirectory,
                                     std::span<const std::string> arguments,
                                     DosPathResolution* known = nullptr);

// Finds the file a DOS path names, relative to the working directory: "\" and
// "/" both separate components, a leading drive "X:" is dropped, and each
// component matches its exact name first, else the first entry of its
// directory (in byte order) equal to it without regard to ASCII case. A path
// that begins with a separator starts at the root; "." components are skipped.
// Returns the path as resolved so far plus the unresolved rest when some
// component does not exist (so that a file can be created there).
// The directories are read through the files service. `known`, when given,
// answers for its own DOS path and then keeps the one resolved here.
std::filesystem::path ResolveDosPath(Files& files, const std::filesystem::path& workingDirectory,
                                     std::string_view dosPath, DosPathResolution* known = nullptr);

// The stamp of the file a DOS path names, as ResolveDosPath finds it; one
// look when the name stands on disk as written.
std::optional<FileStamp> StampDosPath(Files& files, const std::filesystem::path& workingDirectory,
                                      std::string_view dosPath);

// 1 when the path names at least one regular file; "*" and "?" in the last
// component match as wildcards without regard to case. Any error gives 0.
int FileExists(Files& files, const std::filesystem::path& workingDirectory,
               std::string_view dosPath, DosPathResolution* known = nullptr);

}  // namespace novra
