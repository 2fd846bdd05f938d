// make-user-base: writes a sample SuperBBS user base for trying the door.

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "listings/sample_user_base.h"
#include "posix/clock.h"

namespace {

constexpr std::string_view kUsage =
    "usage: make-user-base [-n N] [-s SEED] [-o FILE]\n"
    "  -n N     number of users (default 200)\n"
    "  -s SEED  seed of the names and dates (default 1); the same N and SEED give the same file\n"
    "  -o FILE  file to write (default SUSERS.BBS)\n";

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  novra::SampleUserBaseOptions options;
  std::string output = "SUSERS.BBS";
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "-h" || option == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if ((option != "-n" && option != "-s" && option != "-o") || i + 1 >= argc) {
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
    } else {
      output = value;
    }
  }
  const novra::LocalDateTime today = novra::PosixClock().Now();
  options.todayMonth = today.month;
  options.todayDay = today.day;
  try {
    novra::WriteSampleUserBase(output, options);
  } catch (const std::exception& failure) {
    std::cerr << "make-user-base: " << failure.what() << '\n';
    return 1;
  }
  std::cout << "make-user-base: wrote " << options.count << " users to " << output << '\n';
  return 0;
}
