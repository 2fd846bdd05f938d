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

// A held file is what the readers see, and nothing of it reaches the disk.
TEST(FakeFiles, AHeldFileIsReadFromMemoryAndReplacedWithAStampOfItsOwn) {
  TempDir dir;
  FakeFiles files;
  files.stampsSettled = true;
  const auto path = dir.Path() / "USERS.BIN";
  files.Hold(path, "0123456789");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(files.Kind(path), FileKind::RegularFile);
  EXPECT_EQ(files.ListDirectory(dir.Path()), std::vector<std::string>{"USERS.BIN"});

  const auto file = files.OpenRead(path);
  EXPECT_EQ(file->Size(), 10);
  struct Case {
    std::int64_t offset;
    std::size_t wanted;
    std::string got;
  };
  for (const Case& c : {Case{0, 4, "0123"}, Case{7, 8, "789"}, Case{10, 2, ""}, Case{12, 2, ""}}) {
    std::string buffer(c.wanted, '.');
    buffer.resize(file->ReadAt(c.offset, buffer));
    EXPECT_EQ(buffer, c.got) << "at " << c.offset;
  }

  const auto first = files.Stamp(path);
  files.Hold(path, "abcdefghij");
  const auto second = files.Stamp(path);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(SameSettledFile(*first, *second));
  EXPECT_TRUE(SameSettledFile(*second, *files.Stamp(path)));

  files.Fail(FileOperation::Read, "users.bin", ErrorCode::FileNotFound);
  std::string buffer(4, '.');
  EXPECT_EQ(DoorErrorCode([&] { files.OpenRead(path)->ReadAt(0, buffer); }), 53);
}

}  // namespace
}  // namespace novra::testing
