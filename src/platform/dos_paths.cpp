#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/files.h"
#include "text/ascii_case.h"

namespace novra {

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

struct DosPath {
  bool fromRoot = false;  // began with a separator: the root of the one drive
  std::vector<std::string> components;
};

// Splits a DOS path; a drive letter means nothing on a system with one tree.
DosPath SplitDosPath(std::string_view dosPath) {
  DosPath split;
  if (dosPath.size() >= 2 && dosPath[1] == ':' &&
      ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'))) {
    dosPath.remove_prefix(2);
  }
  split.fromRoot = !dosPath.empty() && IsSeparator(dosPath.front());
  std::size_t start = 0;
  while (start <= dosPath.size()) {
    std::size_t end = start;
    while (end < dosPath.size() && !IsSeparator(dosPath[end])) ++end;
    const std::string_view component = dosPath.substr(start, end - start);
    if (!component.empty() && component != ".") split.components.emplace_back(component);
    start = end + 1;
  }
  return split;
}

fs::path StartDirectory(const fs::path& workingDirectory, const DosPath& split) {
  if (split.fromRoot) return fs::path("/");
  return workingDirectory;
}

bool IsAsciiLetter(char c) {
  return LowerAscii(c) != UpperAscii(c);
}

// Up to this many letters a name's case variants are looked at one by one
// rather than listing the directory (2^6 = 64 looks at most).
constexpr std::size_t kMostLettersToProbe = 6;

// The first case variant of a component that exists, looking at each in
// byte order: at every letter the upper-case form sorts first, so the
// variants run as a binary count from all-upper to all-lower, and the first
// that exists is the first entry in byte order equal to the component
// without regard to case. Nothing when none exists (or none can be looked
// at), or when the name has too many letters to probe. A folder whose names
// may not be read finds no variant, as a listing of it would find none.
std::optional<fs::path> FirstCaseVariant(Files& files, const fs::path& directory,
                                         const std::string& component) {
  if (component.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (IsAsciiLetter(component[i])) letters.push_back(i);
  }
  if (letters.empty() || letters.size() > kMostLettersToProbe) return std::nullopt;
  if (!files.CanList(directory)) return std::nullopt;
  std::string variant = component;
  const std::size_t count = std::size_t{1} << letters.size();
  for (std::size_t bits = 0; bits < count; ++bits) {
    // The first letter is the most significant: it decides the order first.
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const bool lower = (bits >> (letters.size() - 1 - k)) & 1U;
      char& c = variant[letters[k]];
      c = lower ? LowerAscii(c) : UpperAscii(c);
    }
    // The exact name was looked at already.
    if (variant == component) continue;
    fs::path candidate = directory / variant;
    if (files.Kind(candidate)) return candidate;
  }
  return std::nullopt;
}

// The entry of the directory that a component names: its exact name first,
// else the first entry in byte order equal to it without regard to case.
std::optional<fs::path> FindEntry(Files& files, const fs::path& directory,
                                  const std::string& component) {
  const fs::path exact = directory / component;
  if (files.Kind(exact)) return exact;
  // A short name is found by looking at its case variants; when none can be
  // seen, the listing still decides (a folder that cannot be searched may
  // yet be read).
  if (std::optional<fs::path> variant = FirstCaseVariant(files, directory, component)) {
    return variant;
  }

  const std::optional<std::vector<std::string>> names = files.ListDirectory(directory);
  if (!names) return std::nullopt;
  const std::string* best = nullptr;
  for (const std::string& name : *names) {
    if (EqualIgnoringAsciiCase(name, component) && (!best || name < *best)) best = &name;
  }
  if (!best) return std::nullopt;
  return directory / *best;
}

// DOS wildcards over a whole name, without regard to case: "?" is one
// character, "*" any run of them.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As DOS has it, "NAME.*" also finds NAME without an extension, and "*.*"
// finds every file.
bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (MatchesWildcard(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return MatchesWildcard(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool IsRegularFile(Files& files, const fs::path& path) {
  return files.Kind(path) == FileKind::RegularFile;
}

fs::path ResolveEachComponent(Files& files, const fs::path& workingDirectory,
                              std::string_view dosPath) {
  const DosPath split = SplitDosPath(dosPath);
  fs::path resolved = StartDirectory(workingDirectory, split);
  for (std::size_t i = 0; i < split.components.size(); ++i) {
    const std::optional<fs::path> entry = FindEntry(files, resolved, split.components[i]);
    if (!entry) {
      // The rest does not exist (yet): keep it as written, so that a file
      // can be created there.
      for (std::size_t j = i; j < split.components.size(); ++j) resolved /= split.components[j];
      return resolved;
    }
    resolved = *entry;
  }
  return resolved;
}

}  // namespace

fs::path ResolveDosPath(Files& files, const fs::path& workingDirectory, std::string_view dosPath,
                        DosPathResolution* known) {
  if (known && known->made && known->dosPath == dosPath) return known->resolved;
  fs::path resolved = ResolveEachComponent(files, workingDirectory, dosPath);
  if (known) *known = DosPathResolution{std::string(dosPath), resolved, true};
  return resolved;
}

std::optional<FileStamp> StampDosPath(Files& files, const fs::path& workingDirectory,
                                      std::string_view dosPath) {
  const DosPath split = SplitDosPath(dosPath);
  fs::path asWritten = StartDirectory(workingDirectory, split);
  for (const std::string& component : split.components) asWritten /= component;
  // A stamp there means every component is there under its exact name,
  // which is what the lookup takes first.
  if (std::optional<FileStamp> stamp = files.Stamp(asWritten)) return stamp;
  return files.Stamp(ResolveDosPath(files, workingDirectory, dosPath));
}

int FileExists(Files& files, const fs::path& workingDirectory, std::string_view dosPath,
               DosPathResolution* known) {
  try {
    // A byte the system cannot take in a name names no file.
    if (dosPath.find('\0') != std::string_view::npos) return 0;
    DosPath split = SplitDosPath(dosPath);
    if (split.components.empty() || IsSeparator(dosPath.back())) return 0;
    const std::string last = split.components.back();
    split.components.pop_back();

    fs::path directory;
    if (last.find_first_of("*?") == std::string::npos) {
      // A plain name resolves as a path to open would, so that the drop
      // file's test and its reading share one lookup.
      const fs::path entry = ResolveDosPath(files, workingDirectory, dosPath, known);
      if (IsRegularFile(files, entry)) return 1;
      directory = entry.parent_path();
    } else {
      directory = StartDirectory(workingDirectory, split);
      for (const std::string& component : split.components) {
        const std::optional<fs::path> entry = FindEntry(files, directory, component);
        if (!entry) return 0;
        directory = *entry;
      }
    }
    // Every entry whose name fits: an exact name that is a directory may
    // still stand beside a file of the same name in another case.
    const std::optional<std::vector<std::string>> names = files.ListDirectory(directory);
    if (!names) return 0;
    for (const std::string& name : *names) {
      if (MatchesDosPattern(last, name) && IsRegularFile(files, directory / name)) return 1;
    }
    return 0;
  } catch (...) {
    // Out of memory or any other failure: no file, and nothing is asked.
    return 0;
  }
}

}  // namespace novra
