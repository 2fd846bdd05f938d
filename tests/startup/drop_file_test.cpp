#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "door_state.h"
#include "errors/door_error.h"
#include "platform/dos_services.h"
#include "startup/program_flow.h"
#include "startup/startup.h"
#include "support/door_run.h"

namespace novra {
namespace {

using testing::DropFileText;
using testing::FakePlatform;
using testing::SampleDropFileLines;
using testing::TempDir;

std::vector<std::string> DropFileComplaint(const std::string& path) {
  return {"", "ERROR: " + path + " not found or BBS type not recognized",
          "", "Novra is a SuperBBS door and is designed for SuperBBS.",
          "", "example:   NOVRA C:\\BBS\\DORINFO1.DEF"};
}

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ConnectPlatform(*state, fake.platform); }

  // Reads the drop file named by path; true when the program was ended.
  bool Read(const std::string& path) {
    state->DropFilePath = path;
    try {
      ReadDropFile(*state);
    } catch (const EndProgram&) {
      return true;
    }
    return false;
  }

  void ExpectSampleFields() {
    EXPECT_EQ(state->BbsName, "MY BBS");
    EXPECT_EQ(state->ComPortText, "1");
    EXPECT_EQ(state->BaudLine, "2400 BAUD,N,8,1");
    EXPECT_EQ(state->CallerName, "JANE SMITH");
    EXPECT_EQ(state->CallerLocation, "");
    EXPECT_EQ(state->GraphicsText, "1");
    EXPECT_EQ(state->MinutesLeftText, "45");
  }

  TempDir dir;
  FakePlatform fake{dir.Path()};
  std::unique_ptr<DoorState> state = std::make_unique<DoorState>();
};

TEST_F(DropFileTest, ReadsTheTwelveLinesIntoTheirFields) {
  dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  EXPECT_FALSE(Read("DORINFO1.DEF"));
  ExpectSampleFields();
  EXPECT_TRUE(fake.display.echoed.empty());
}

TEST_F(DropFileTest, FindsTheFileTheWayADosDriveWould) {
  dir.Write("node1/dorinfo2.def", DropFileText(SampleDropFileLines()));
  EXPECT_FALSE(Read("C:NODE1\\DORINFO2.DEF"));
  ExpectSampleFields();
}

// A host passes the absolute path; the door reads it upper-cased, so every
// folder on the way is found by listing it. The command tail's check of that
// form, the existence test and the reading share one lookup.
TEST_F(DropFileTest, AHostsAbsolutePathListsEachFolderOnce) {
  dir.Write("node1/dorinfo1.def", DropFileText(SampleDropFileLines()));
  const std::filesystem::path path = dir.Path() / "node1" / "dorinfo1.def";
  const std::vector<std::string> arguments = {path.string()};
  state->DropFilePath = CommandTextFromTail(
      CommandTailFromArguments(fake.files, dir.Path(), arguments, &state->DropFileLookup));
  ASSERT_FALSE(Read(state->DropFilePath));
  ExpectSampleFields();
  const auto folders = std::distance(path.begin(), path.end()) - 1;
  EXPECT_LE(fake.files.directoryListings, folders);
}

TEST_F(DropFileTest, KeepsBlanksAndIgnoresLinesAfterTheTwelfth) {
  std::vector<std::string> lines = SampleDropFileLines();
  lines[0] = "  SPACED BBS  ";
  lines[6] = " ANN";
  lines.push_back("THIRTEEN");
  lines.push_back("FOURTEEN");
  dir.Write("DORINFO1.DEF", DropFileText(lines));
  EXPECT_FALSE(Read("DORINFO1.DEF"));
  EXPECT_EQ(state->BbsName, "  SPACED BBS  ");
  EXPECT_EQ(state->CallerName, " ANN SMITH");
  EXPECT_EQ(state->MinutesLeftText, "45");
}

TEST_F(DropFileTest, EmptyPathGivesTheLocalDefaults) {
  EXPECT_FALSE(Read(""));
  EXPECT_EQ(state->DropFilePath, "No file Name");
  EXPECT_EQ(state->CallerName, "Unknown");
  EXPECT_EQ(state->CallerLocation, "Nowhere");
  EXPECT_EQ(state->BaudLine, "0 BAUD,N,8,1");
  EXPECT_EQ(state->ComPortText, "0");
  EXPECT_EQ(state->GraphicsText, "2");
  EXPECT_EQ(state->MinutesLeftText, "180");
  EXPECT_EQ(state->BbsName, "");
  EXPECT_TRUE(fake.display.echoed.empty());
}

TEST_F(DropFileTest, ComPortIsTheLastCharacterOfLineFour) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COM2", "2"}, {"COM0", "0"}, {"COM10", "0"}, {"COM ", " "}, {"", ""}};
  for (const auto& [line, port] : cases) {
    std::vector<std::string> lines = SampleDropFileLines();
    lines[3] = line;
    dir.Write("DORINFO1.DEF", DropFileText(lines));
    EXPECT_FALSE(Read("DORINFO1.DEF"));
    EXPECT_EQ(state->ComPortText, port) << "line 4: \"" << line << "\"";
  }
}

TEST_F(DropFileTest, LinesAreTakenAsTheyAre) {
  std::vector<std::string> lines = SampleDropFileLines();
  lines[6] = "";
  lines[7] = "";
  lines[9] = "";
  lines[11] = "lots";
  dir.Write("DORINFO1.DEF", DropFileText(lines));
  EXPECT_FALSE(Read("DORINFO1.DEF"));
  EXPECT_EQ(state->CallerName, " ");
  EXPECT_EQ(state->GraphicsText, "");
  EXPECT_EQ(state->MinutesLeftText, "lots");
}

TEST_F(DropFileTest, OtherLineEndsReadSensibly) {
  std::string lf;
  std::string cr;
  for (const auto& line : SampleDropFileLines()) {
    lf += line + "\n";
    cr += line + "\r";
  }
  const std::string crlf = DropFileText(SampleDropFileLines());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"lone LF", lf},
      {"lone CR", cr},
      {"no end on the last line", crlf.substr(0, crlf.size() - 2)},
      {"Ctrl-Z after the last line", crlf + "\x1a"},
      {"Ctrl-Z right after the last line's text", crlf.substr(0, crlf.size() - 2) + "\x1a junk"},
      {"Ctrl-Z, then more lines", crlf + "\x1aMORE\r\n"},
      {"LF and CR LF mixed", "MY BBS\nJOHN\n" + crlf.substr(crlf.find("DOE"))},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    state = std::make_unique<DoorState>();
    ConnectPlatform(*state, fake.platform);
    dir.Write("DORINFO1.DEF", bytes);
    EXPECT_FALSE(Read("DORINFO1.DEF"));
    ExpectSampleFields();
  }
}

TEST_F(DropFileTest, AVeryLongLineIsCutAndTheLinesAfterItStillRead) {
  std::vector<std::string> lines = SampleDropFileLines();
  lines[0] = std::string(1'000'000, 'B');
  dir.Write("DORINFO1.DEF", DropFileText(lines));
  EXPECT_FALSE(Read("DORINFO1.DEF"));
  EXPECT_EQ(state->BbsName, std::string(32767, 'B'));
  EXPECT_EQ(state->CallerName, "JANE SMITH");
  EXPECT_EQ(state->MinutesLeftText, "45");
}

TEST_F(DropFileTest, FewerThanTwelveLinesIsInputPastEndOfFile) {
  const std::string crlf = DropFileText(SampleDropFileLines());
  std::vector<std::string> eleven = SampleDropFileLines();
  eleven.pop_back();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"eleven lines", DropFileText(eleven)},
      {"empty file", ""},
      {"Ctrl-Z before the twelfth line", crlf.substr(0, crlf.rfind("45")) + "\x1a" + "45\r\n"},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    dir.Write("DORINFO1.DEF", bytes);
    try {
      Read("DORINFO1.DEF");
      ADD_FAILURE() << "no failure";
    } catch (const DoorError& failure) {
      EXPECT_EQ(failure.Code(), 62);
    }
    EXPECT_EQ(state->BbsName, "") << "nothing of the file is taken";
    EXPECT_TRUE(fake.display.echoed.empty()) << "the drop-file complaint is not shown";
  }
}

TEST_F(DropFileTest, AFileThatCannotBeReadCarriesItsCode) {
  dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  const std::vector<std::pair<testing::FileOperation, ErrorCode>> failures = {
      {testing::FileOperation::OpenRead, ErrorCode::PermissionDenied},
      {testing::FileOperation::Read, ErrorCode::DeviceIoError},
  };
  for (const auto& [operation, code] : failures) {
    fake.files.ClearFailures();
    fake.files.Fail(operation, "dorinfo1.def", code);
    try {
      Read("DORINFO1.DEF");
      ADD_FAILURE() << "no failure";
    } catch (const DoorError& failure) {
      EXPECT_EQ(failure.Code(), ErrorNumber(code));
    }
    EXPECT_EQ(state->BbsName, "") << "nothing of the file is taken";
  }
}

TEST_F(DropFileTest, AMissingOrUnrecognisedFileIsRefusedWithoutAPause) {
  dir.Write("EXITINFO.BBS", DropFileText(SampleDropFileLines()));
  dir.Write("BBS/DORINFO1.DEF/README", "a directory, not a drop file");
  for (const std::string path :
       {"C:\\BBS\\DORINFO9.DEF", "EXITINFO.BBS", "BBS\\DORINFO1.DEF", "dorinfo1.def"}) {
    SCOPED_TRACE(path);
    fake.display.echoed.clear();
    EXPECT_TRUE(Read(path));
    EXPECT_EQ(fake.display.echoed, DropFileComplaint(path));
    EXPECT_EQ(state->BbsName, "") << "nothing of the file is taken";
  }
  EXPECT_EQ(fake.clock.Elapsed(), 0);
  EXPECT_EQ(fake.clock.WaitCount(), 0);
}

}  // namespace
}  // namespace novra
