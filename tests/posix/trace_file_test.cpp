#include "posix/trace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_run.h"
#include "support/pty_pair.h"

namespace novra {
namespace {

using testing::PtyPair;
using testing::TempDir;

const std::regex kStamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] (.*))");
constexpr const char* kEarlierRun = "2026-12-26 05:47:12.345 [4711] door ends\n";

TEST(TraceFile, AppendsStampedLinesAfterWhatTheFileHeld) {
  TempDir dir;
  const std::string path = dir.Write("trace.log", kEarlierRun).string();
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
  EXPECT_EQ(line + "\n", kEarlierRun);
  for (const char* event : {"door starts", "caller sent q"}) {
    ASSERT_TRUE(std::getline(lines, line));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, kStamped)) << line;
    EXPECT_EQ(parts[1], std::to_string(getpid()));
    EXPECT_EQ(parts[2], event);
  }
  EXPECT_FALSE(std::getline(lines, line));
}

// It holds what the caller typed: a new file is its owner's alone. It
// appears with a stamped first line, so that it is known as a trace when
// the next run, or another node at the same moment, opens it.
TEST(TraceFile, ANewFileIsPrivateAndKnownAsATraceFromItsFirstMoment) {
  TempDir dir;
  const std::string path = (dir.Path() / "new.log").string();
  std::string complaint;
  {
    const std::unique_ptr<TraceLog> trace = OpenTraceFile(path, complaint);
    ASSERT_NE(trace, nullptr) << complaint;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_GT(info.st_size, 0);
    trace->Write("door starts");
  }
  std::istringstream lines(dir.Read("new.log"));
  std::string line;
  std::smatch parts;
  ASSERT_TRUE(std::getline(lines, line));
  ASSERT_TRUE(std::regex_match(line, parts, kStamped)) << line;
  EXPECT_EQ(parts[2], "trace: a new file");
  ASSERT_TRUE(std::getline(lines, line));
  ASSERT_TRUE(std::regex_match(line, parts, kStamped)) << line;
  EXPECT_EQ(parts[2], "door starts");
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Path())->path().filename(), "new.log");
}

// Nodes started together share one new file: each of them takes it.
TEST(TraceFile, NodesOpeningANewFileAtOnceAllTakeIt) {
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    const std::string path = (dir.Path() / "shared.log").string();
    std::vector<std::string> complaints(8);
    std::vector<std::unique_ptr<TraceLog>> traces(complaints.size());
    {
      std::vector<std::jthread> nodes;
      for (std::size_t node = 0; node < complaints.size(); ++node) {
        nodes.emplace_back([&, node] { traces[node] = OpenTraceFile(path, complaints[node]); });
      }
    }
    for (std::size_t node = 0; node < complaints.size(); ++node) {
      ASSERT_NE(traces[node], nullptr) << complaints[node];
    }
  }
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
// into it: only the door's own trace is appended to, whatever else a file
// holds (an empty user base, a drop file with either line end, plain text)
// and wherever a symbolic link points; a dangling link creates nothing.
TEST(TraceFile, OnlyTheDoorsOwnTraceIsAppendedTo) {
  struct Case {
    const char* name;
    std::string content;
    const char* complaint;
  };
  const std::vector<Case> cases = {
      {"an empty user base", "", "not a trace"},
      {"a CR LF drop file", "BBS\r\nJOHN\r\nDOE\r\nCOM1\r\n", "not a trace"},
      {"an LF drop file", "BBS\nJOHN\nDOE\nCOM1\n", "not a trace"},
      {"a user.tab", "1\tJOHN DOE\tJohn\n", "not a trace"},
      {"a binary base", std::string("\x05JOHN \0\0\0", 9), "not a trace"},
      {"plain text", "an earlier run\n", "not a trace"},
      {"a stamp, then a control byte", "2026-12-26 05:47:12.345 [4711] x\x01\n", "not a trace"},
      {"a stamp without a process", "2026-12-26 05:47:12.345 [] door ends\n", "not a trace"},
  };
  for (const Case& each : cases) {
    TempDir dir;
    const std::string path = dir.Write("other", each.content).string();
    std::string complaint;
    EXPECT_EQ(OpenTraceFile(path, complaint), nullptr) << each.name;
    EXPECT_NE(complaint.find(path), std::string::npos) << complaint;
    EXPECT_NE(complaint.find(each.complaint), std::string::npos) << each.name << ": " << complaint;
    EXPECT_EQ(dir.Read("other"), each.content) << each.name;
  }
  for (const std::string target : {"text", "trace.log", "missing"}) {
    TempDir dir;
    dir.Write("text", "BBS\nJOHN\n");
    dir.Write("trace.log", kEarlierRun);
    const std::filesystem::path link = dir.Path() / "link";
    std::filesystem::create_symlink(dir.Path() / target, link);
    std::string complaint;
    EXPECT_EQ(OpenTraceFile(link.string(), complaint), nullptr) << target;
    EXPECT_NE(complaint.find("symbolic link"), std::string::npos) << target << ": " << complaint;
    EXPECT_EQ(dir.Read("text"), "BBS\nJOHN\n");
    EXPECT_EQ(dir.Read("trace.log"), kEarlierRun);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing")) << "the link's target was made";
  }
}

}  // namespace
}  // namespace novra
