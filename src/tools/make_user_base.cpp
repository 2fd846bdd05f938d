// make-user-base: writes a sample SuperBBS user base for trying the door.

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "posix/clock_posix.h"
#include "posix/files_posix.h"
#include "posix/sqlite_database.h"
#include "tools/sample_user_base.h"

namespace {

constexpr std::string_view kUsage =
    "usage: make-user-base [-k KIND] [-n N] [-s SEED] [-o FILE]\n"
    "  -k KIND  susers (SuperBBS, the default), synchronet (user.tab, 3.20 and later),\n"
    "           synchronet-dat (user.dat, 3.19 and earlier), enigma (user.sqlite3),\n"
    "           wwiv (user.lst) or mystic (users.dat, Mystic 1.10)\n"
    "  -n N     number of users listed (default 200); the hosts' kinds add a deleted or\n"
    "           an inactive user after every fifth, whom the door leaves out\n"
    "  -s SEED  seed of the names and dates (default 1); the same N and SEED give the same users\n"
    "  -o FILE  file to write (default SUSERS.BBS, user.tab, user.dat, user.sqlite3,\n"
    "           user.lst or users.dat)\n";

struct KindName {
  std::string_view name;
  novra::SampleKind kind;
  std::string_view defaultFile;
};

constexpr KindName kKinds[] = {
    {"susers", novra::SampleKind::Susers, "SUSERS.BBS"},
    {"synchronet", novra::SampleKind::SynchronetTab, "user.tab"},
    {"synchronet-dat", novra::SampleKind::SynchronetDat, "user.dat"},
    {"enigma", novra::SampleKind::Enigma, "user.sqlite3"},
    {"wwiv", novra::SampleKind::Wwiv, "user.lst"},
    {"mystic", novra::SampleKind::Mystic, "users.dat"},
};

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  novra::SampleUserBaseOptions options;
  std::string output;
  const KindName* kind = &kKinds[0];
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "-h" || option == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if ((option != "-n" && option != "-s" && option != "-o" && option != "-k") || i + 1 >= argc) {
      std::cerr << "make-user-base: unknown or incomplete option '" << option << "'\n" << kUsage;
      return 2;
    }
    const std::string_view value = argv[++i];
    if (option == "-n") {
      if (!ParseNumber(value, options.count) || options.count < 0) {
        std::cerr << "make-user-base: -n needs a whole number of 0 or more, not '" << value
                  << "'\n";
        return 2;
      }
    } else if (option == "-s") {
      if (!ParseNumber(value, options.seed)) {
        std::cerr << "make-user-base: -s needs a whole number of 0 or more, not '" << value
                  << "'\n";
        return 2;
      }
    } else if (option == "-k") {
      kind = nullptr;
      for (const KindName& known : kKinds) {
        if (known.name == value) kind = &known;
      }
      if (kind == nullptr) {
        std::cerr << "make-user-base: -k needs susers, synchronet, synchronet-dat, enigma, wwiv"
                     " or mystic, not '"
                  << value << "'\n";
        return 2;
      }
    } else {
      output = value;
    }
  }
  if (output.empty()) output = kind->defaultFile;
  novra::PosixClock clock;
  const novra::LocalDateTime today = clock.Now();
  options.todayMonth = today.month;
  options.todayDay = today.day;
  try {
    if (kind->kind == novra::SampleKind::Enigma) {
      // A new database, not rows added to an old one.
      std::error_code ignored;
      std::filesystem::remove(output, ignored);
      novra::SqliteWriter database(output);
      novra::WriteSampleEnigmaBase(
          [&database](std::string_view statement, std::span<const std::string_view> parameters) {
            database.Execute(statement, parameters);
          },
          options, clock);
    } else {
      novra::PosixFiles files;
      novra::WriteSampleUserBase(files, output, options, kind->kind);
    }
  } catch (const std::exception& failure) {
    std::cerr << "make-user-base: " << failure.what() << '\n';
    return 1;
  }
  std::cout << "make-user-base: wrote " << options.count << " users to " << output << '\n';
  return 0;
}
