#pragma once

// Stored expectations of the caller's byte stream, written so that a reader
// can check them by eye. In a fixture file line breaks mean nothing and a
// line starting with "#" is a comment; bytes that do not print are written
// in braces:
//   {CRLF} CR LF        {ESC} 27      {FF} 12     {BEL} 7      {AVT} 22
//   {BSD} BS blank BS   {SP} a blank  {n} the byte of code n
//   {X*k} any of these repeated k times.
// After every {CRLF} the file breaks the line, so a fixture reads as the
// lines the caller gets.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace novra::testing {

inline std::string FixtureToken(const std::string& name) {
  if (name == "CRLF") return "\r\n";
  if (name == "ESC") return "\x1b";
  if (name == "FF") return "\f";
  if (name == "BEL") return "\a";
  if (name == "AVT") return "\x16";
  if (name == "BSD") return "\b \b";
  if (name == "SP") return " ";
  std::size_t used = 0;
  const int code = std::stoi(name, &used);
  if (used != name.size() || code < 0 || code > 255) throw std::invalid_argument(name);
  return std::string(1, static_cast<char>(code));
}

inline std::string DecodeFixture(const std::string& text) {
  std::string bytes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '#') continue;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '{') {
        bytes += line[i];
        continue;
      }
      const std::size_t close = line.find('}', i);
      if (close == std::string::npos) throw std::invalid_argument("unclosed { in " + line);
      std::string token = line.substr(i + 1, close - i - 1);
      int repeat = 1;
      if (const std::size_t star = token.find('*'); star != std::string::npos) {
        repeat = std::stoi(token.substr(star + 1));
        token.resize(star);
      }
      const std::string piece = FixtureToken(token);
      for (int k = 0; k < repeat; ++k) bytes += piece;
      i = close;
    }
  }
  return bytes;
}

inline std::string EncodeFixture(const std::string& bytes) {
  std::string text;
  auto runOf = [&](std::size_t at, const std::string& piece) {
    std::size_t run = 0;
    while (bytes.compare(at + run * piece.size(), piece.size(), piece) == 0) ++run;
    return run;
  };
  auto put = [&](const std::string& name, std::size_t run) {
    text += "{" + name + (run > 1 ? "*" + std::to_string(run) : "") + "}";
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 22 && i + 3 < bytes.size() && bytes[i + 1] == 8) {
      // AVATAR cursor position: row and column as numbers.
      text += "{AVT}{8}{" + std::to_string(static_cast<unsigned char>(bytes[i + 2])) + "}{" +
              std::to_string(static_cast<unsigned char>(bytes[i + 3])) + "}";
      i += 4;
    } else if (bytes.compare(i, 2, "\r\n") == 0) {
      text += "{CRLF}\n";
      i += 2;
    } else if (bytes.compare(i, 3, "\b \b") == 0) {
      const std::size_t run = runOf(i, "\b \b");
      put("BSD", run);
      i += run * 3;
    } else if (c == ' ' && runOf(i, " ") >= 5) {
      const std::size_t run = runOf(i, " ");
      put("SP", run);
      i += run;
    } else if (c == 27 || c == 12 || c == 7 || c == 22 || c < 32 || c >= 127 || c == '{' ||
               (c == '#' && (text.empty() || text.back() == '\n'))) {
      const std::size_t run = runOf(i, std::string(1, bytes[i]));
      const std::string name = c == 27   ? "ESC"
                               : c == 12 ? "FF"
                               : c == 7  ? "BEL"
                               : c == 22 ? "AVT"
                                         : std::to_string(c);
      put(name, run);
      i += run;
    } else {
      text += bytes[i++];
    }
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

inline std::filesystem::path FixtureDirectory() {
  return std::filesystem::path(__FILE__).parent_path() / "fixtures";
}

// The stored bytes of a fixture. With NOVRA_UPDATE_FIXTURES set the fixture is
// first (re)written from `actual`, for a reader to check before it is kept.
// The stored fixture, as bytes.
inline std::string StoredFixture(const std::string& name) {
  const auto path = FixtureDirectory() / (name + ".txt");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return DecodeFixture(text.str());
}

// The same, first written from the actual bytes when NOVRA_UPDATE_FIXTURES
// is set.
inline std::string ExpectedFixture(const std::string& name, const std::string& actual) {
  if (std::getenv("NOVRA_UPDATE_FIXTURES") != nullptr) {
    std::ofstream(FixtureDirectory() / (name + ".txt"), std::ios::binary) << EncodeFixture(actual);
  }
  return StoredFixture(name);
}

}  // namespace novra::testing
