#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/door_run.h"
#include "support/fake_files.h"

namespace novra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string Backslashed(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

class CommandTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("node1/DORINFO1.DEF", "drop file");
    dir.Write("Twins/dorinfo1.def", "the one case-insensitive lookup finds");
    dir.Write("twins/dorinfo1.def", "the other");
    dir.Write("odd\\name/DORINFO1.DEF", "a backslash in a directory's name");
    fs::create_directories(dir.Path() / "node2");
  }
  std::string At(const std::string& relative) const { return (dir.Path() / relative).string(); }
  std::string Tail(const std::vector<std::string>& arguments) {
    return CommandTailFromArguments(files, dir.Path(), arguments);
  }

  TempDir dir;
  testing::FakeFiles files;
};

// As Synchronet's %f and ENiGMA's {dropFilePath} pass it: the file's own
// path, which the door then reads as a bare drop-file path.
TEST_F(CommandTailTest, AnAbsolutePathOfAFileTakesItsDosForm) {
  const std::string drop = At("node1/DORINFO1.DEF");
  EXPECT_EQ(Tail({drop}), Backslashed(drop));
  EXPECT_EQ(Tail({At("node1/../node1/./DORINFO1.DEF")}),
            Backslashed(At("node1/../node1/./DORINFO1.DEF")));
  EXPECT_EQ(Tail({At("Twins/dorinfo1.def")}), Backslashed(At("Twins/dorinfo1.def")));
}

// A host that failed to write the drop file: the door's own not-found
// complaint, at once, rather than options, the /PTH complaint and local mode.
TEST_F(CommandTailTest, AMissingDropFileTakesItsDosFormToo) {
  EXPECT_EQ(Tail({At("node3/DORINFO3.DEF")}), Backslashed(At("node3/DORINFO3.DEF")));
  EXPECT_EQ(Tail({"/sbbs/node1/dorinfo1.def"}), "\\sbbs\\node1\\dorinfo1.def");
}

TEST_F(CommandTailTest, EverythingElseStaysAsGiven) {
  const std::vector<std::string> unchanged = {
      At("node1/MISSING.DEF"),       // no such file
      At("node2"),                   // a directory
      At("node1/DORINFO1.DEF/"),     // not a directory
      At("twins/dorinfo1.def"),      // upper-cased, it finds its twin Twins/
      At("odd\\name/DORINFO1.DEF"),  // the backslash would split the name
      "/HSK2",                       // options keep their meaning
      "/irq4",
      "/PTH" + At("node1/DORINFO1.DEF"),
      "node1/DORINFO1.DEF",  // relative: a path with / means options
      "C:\\BBS\\DORINFO1.DEF",
      "",
  };
  for (const std::string& argument : unchanged) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(Tail({argument}), argument);
  }
}

TEST_F(CommandTailTest, EachArgumentIsTakenOnItsOwn) {
  const std::string drop = At("node1/DORINFO1.DEF");
  EXPECT_EQ(Tail({drop, "/HSK2"}), Backslashed(drop) + " /HSK2");
  EXPECT_EQ(Tail({"/PTH" + drop, "/HSK1"}), "/PTH" + drop + " /HSK1");
  EXPECT_EQ(Tail({"a", "b c"}), "a b c");
  EXPECT_EQ(Tail({}), "");
}

// An unreadable directory on the way: the door would not find the file, so
// the path is not turned into one it cannot read either.
TEST_F(CommandTailTest, ADirectoryThatCannotBeListedLeavesThePath) {
  files.Fail(testing::FileOperation::ListDirectory, dir.Path().filename().string(),
             ErrorCode::PermissionDenied);
  EXPECT_EQ(Tail({At("Twins/dorinfo1.def")}), At("Twins/dorinfo1.def"));
}

}  // namespace
}  // namespace novra
