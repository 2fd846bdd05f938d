#include "support/fake_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/door_run.h"

namespace novra::testing {
namespace {

// What the fake does to a write cut short, so that a caller's undo can be
// tested without a full disk.
TEST(FakeFiles, AShortAppendLeavesItsFirstBytesThenFails) {
  TempDir dir;
  dir.Write("LOG.TXT", "kept\r\n");
  FakeFiles files;
  files.Fail(FileOperation::Append, "log.txt", ErrorCode::DiskFull, 3);
  const auto log = files.OpenAppend(dir.Path() / "LOG.TXT");
  EXPECT_EQ(DoorErrorCode([&] { log->Append("lost line\r\n"); }), 61);
  EXPECT_EQ(dir.Read("LOG.TXT"), "kept\r\nlos");
  log->Truncate(log->Size());
  EXPECT_EQ(dir.Read("LOG.TXT"), "kept\r\n");
  EXPECT_EQ(files.appendOpens, 1);
}

}  // namespace
}  // namespace novra::testing
