#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "startup/startup.h"

namespace novra {
namespace {

std::optional<std::string> Answer(const std::vector<std::string>& arguments) {
  return ProgramInformation(arguments);
}

TEST(ProgramInformation, VersionAndHelpWhenEachIsTheWholeCommandLine) {
  EXPECT_EQ(Answer({"--version"}), "novra 4.2\n");
  const std::optional<std::string> help = Answer({"--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->rfind("usage: novra", 0), 0u);
  for (const std::string piece :
       {"/PTH", "/HSK", "/IRQ", "NOVRA_CONSOLE", "NOVRA_COM1", "NOVRA_GRAPHICS", "NOVRA_CHARSET",
        "NOVRA_USER_BASE", "NOVRA_USER_NAME", "NOVRA_DATE_ORDER", "NOVRA_TRACE", "COMSPEC",
        "NO_COLOR", "man novra"}) {
    EXPECT_NE(help->find(piece), std::string::npos) << piece;
  }
  std::istringstream lines(*help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    for (const char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << line;
  }
}

// Anything else is the door's command line, read as the door reads it.
TEST(ProgramInformation, NothingForAnyOtherCommandLine) {
  const std::vector<std::vector<std::string>> others = {{},
                                                        {"--help", "DORINFO1.DEF"},
                                                        {"DORINFO1.DEF", "--version"},
                                                        {"--HELP"},
                                                        {"-h"},
                                                        {"--help "},
                                                        {"/HSK2"}};
  for (const auto& arguments : others) {
    EXPECT_EQ(Answer(arguments), std::nullopt) << (arguments.empty() ? "" : arguments[0]);
  }
}

}  // namespace
}  // namespace novra
