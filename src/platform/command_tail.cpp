#include <array>
#include <optional>

#include "platform/dos_services.h"
#include "platform/files.h"
#include "text/ascii_case.h"

namespace novra {

namespace fs = std::filesystem;

namespace {

// The words that make an argument an option, whatever else it could name.
constexpr std::array<std::string_view, 3> kOptionWords = {kHandshakeOption, kInterruptOption,
                                                          kDropFileOption};

bool IsOption(std::string_view argument) {
  for (const std::string_view word : kOptionWords) {
    if (argument.size() >= word.size() &&
        EqualIgnoringAsciiCase(argument.substr(0, word.size()), word)) {
      return true;
    }
  }
  return false;
}

bool NamesADropFile(const std::string& argument) {
  const std::string name = fs::path(argument).filename().string();
  for (std::size_t at = 0; at + kDropFileWord.size() <= name.size(); ++at) {
    if (EqualIgnoringAsciiCase(std::string_view(name).substr(at, kDropFileWord.size()),
                               kDropFileWord)) {
      return true;
    }
  }
  return false;
}

// The DOS form of an absolute Linux path that names an existing regular
// file, when the door reading that form (upper-cased, "\" for "/") finds
// the very same file; nothing otherwise. A name that only case tells apart
// from a neighbour's, or one with a backslash in it, keeps its form: better
// a clear complaint than another node's drop file. A drop file that is not
// there (the host failed to write it) takes the DOS form too, so that the
// door says so at once instead of running in local mode.
std::optional<std::string> DosFormOfHostPath(Files& files, const fs::path& workingDirectory,
                                             const std::string& argument,
                                             DosPathResolution* known) {
  if (argument.empty() || argument.front() != '/' || IsOption(argument)) return std::nullopt;
  if (argument.find('\0') != std::string::npos) return std::nullopt;
  const std::optional<FileKind> kind = files.Kind(argument);
  const bool missingDropFile = !kind && NamesADropFile(argument);
  if (kind != FileKind::RegularFile && !missingDropFile) return std::nullopt;

  std::string dosForm = argument;
  for (char& c : dosForm) {
    if (c == '/') c = '\\';
  }
  if (missingDropFile) return dosForm;
  std::string asTheDoorReadsIt = dosForm;
  for (char& c : asTheDoorReadsIt) c = UpperAscii(c);
  const fs::path found = ResolveDosPath(files, workingDirectory, asTheDoorReadsIt, known);
  if (found.lexically_normal() != fs::path(argument).lexically_normal()) return std::nullopt;
  return dosForm;
}

}  // namespace

std::string CommandTailFromArguments(Files& files, const fs::path& workingDirectory,
                                     std::span<const std::string> arguments,
                                     DosPathResolution* known) {
  std::string tail;
  for (const auto& argument : arguments) {
    if (!tail.empty()) tail += ' ';
    const std::optional<std::string> dosForm = DosFormOfHostPath(files, workingDirectory, argument, known);
    tail += dosForm ? *dosForm : argument;
  }
  return tail;
}

}  // namespace novra
