#include "posix/trace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>

#include "support/door_run.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

using testing::PtyPair;
using testing::TempDir;

TEST(TraceFile, AppendsStampedLinesAfterWhatTheFileHeld) {
  TempDir dir;
  const std::string path = dir.Write("trace.log", "an earlier run\n").string();
  std::string complaint;
  {
    const std::unique_ptr<TraceLog> trace = OpenTraceFile(path, complaint);
    ASSERT_NE(trace, nullptr) << complaint;
    trace->Write("door starts");
    trace->Write("caller sent q");
  }
  std::istringstream lines(dir.Read("trace.log"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "an earlier run");
  const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] (.*))");
  for (const char* event : {"door starts", "caller sent q"}) {
    ASSERT_TRUE(std::getline(lines, line));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, stamped)) << line;
    EXPECT_EQ(parts[1], std::to_string(getpid()));
    EXPECT_EQ(parts[2], event);
  }
  EXPECT_FALSE(std::getline(lines, line));
}

// It holds what the caller typed: a new file is its owner's alone.
TEST(TraceFile, ANewFileIsPrivateToItsOwner) {
  TempDir dir;
  const std::string path = (dir.Path() / "new.log").string();
  std::string complaint;
  ASSERT_NE(OpenTraceFile(path, complaint), nullptr) << complaint;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A terminal, a pipe or a device may be the caller's line: only a regular
// file is taken, and a pipe without a reader does not hold the door.
TEST(TraceFile, OnlyARegularFileIsTaken) {
  TempDir dir;
  const std::string fifo = (dir.Path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtyPair pty;
  for (const std::string& path :
       {fifo, std::string("/dev/null"), dir.Path().string(), pty.SlavePath()}) {
    std::string complaint;
    EXPECT_EQ(OpenTraceFile(path, complaint), nullptr) << path;
    EXPECT_NE(complaint.find(path), std::string::npos) << complaint;
  }
  std::string complaint;
  EXPECT_EQ(OpenTraceFile((dir.Path() / "no" / "such" / "dir").string(), complaint), nullptr);
  EXPECT_NE(complaint.find("cannot open"), std::string::npos) << complaint;
}

// A trace named by mistake after a file the door reads would be written
// into it: a file that holds more than lines of text is left as it is.
TEST(TraceFile, AFileTheDoorReadsIsLeftAsItIs) {
  TempDir dir;
  const std::string dropFile = "BBS\r\nJOHN\r\nDOE\r\nCOM1\r\n";
  const std::string userTab = "1\tJOHN DOE\tJohn\n";
  const std::string binary("\x05JOHN \0\0\0", 9);
  for (const std::string& content : {dropFile, userTab, binary}) {
    const std::string path = dir.Write("other", content).string();
    std::string complaint;
    EXPECT_EQ(OpenTraceFile(path, complaint), nullptr);
    EXPECT_NE(complaint.find(path), std::string::npos) << complaint;
    EXPECT_EQ(dir.Read("other"), content);
  }
  const std::string empty = dir.Write("empty.log", "").string();
  std::string complaint;
  EXPECT_NE(OpenTraceFile(empty, complaint), nullptr) << complaint;
}

}  // namespace
}  // namespace novra
