#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace novra {

// The entry of a directory that a bare DOS file name stands for: the exact
// name, else the first entry (in byte order) equal to it without regard to
// ASCII case, else the name itself (so that it can be created).
inline std::filesystem::path FindCaseless(const std::filesystem::path& directory,
                                          std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path exact = directory / std::string(name);
  std::error_code error;
  if (fs::symlink_status(exact, error).type() != fs::file_type::not_found && !error) return exact;
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  auto sameCaseless = [&](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
             return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
  };
  std::optional<std::string> best;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (sameCaseless(entry, name) && (!best || entry < *best)) best = std::move(entry);
  }
  return best ? directory / *best : exact;
}

}  // namespace novra
