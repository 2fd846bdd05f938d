/*
 * Runs PosixFiles against real files in a temporary folder, and the file-time helpers against
 * tables of made-up values. The file tests set up a folder, act through PosixFiles, then check the
 * result by reading the files back, counting folder entries or comparing error codes.
 * FileTimesSettleNs takes its clock and file system values as arguments, and FileSystemTypeOf
 * takes its query as a callback, so neither table depends on the machine. Only the test of a
 * freshly written file uses real time stamps, and it skips itself where they come in whole
 * seconds.
 */
#include "posix/files_posix.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "errors/door_error.h"
#include "support/door_run.h"

namespace novra {
namespace {

using testing::DoorErrorCode;
using testing::TempDir;

TEST(PosixFiles, ReadsAtAnOffsetIntoTheCallersBufferAndStopsAtTheEnd) {
  TempDir dir;
  dir.Write("data.bin", "0123456789");
  PosixFiles files;
  const auto file = files.OpenRead(dir.Path() / "data.bin");
  EXPECT_EQ(file->Size(), 10);
  std::array<char, 4> buffer{};
  EXPECT_EQ(file->ReadAt(3, buffer), 4u);
  EXPECT_EQ(std::string(buffer.data(), 4), "3456");
  // Ten bytes less offset 8 leaves two, so the count is short and only the first two characters of
  // the buffer are compared.
  EXPECT_EQ(file->ReadAt(8, buffer), 2u);
  EXPECT_EQ(std::string(buffer.data(), 2), "89");
  // A read that starts at the end, or far past it, returns 0 and does not throw.
  EXPECT_EQ(file->ReadAt(10, buffer), 0u);
  EXPECT_EQ(file->ReadAt(100, buffer), 0u);
}

TEST(PosixFiles, AppendCreatesOrExtendsAndTruncateTakesItBack) {
  TempDir dir;
  PosixFiles files;
  const auto path = dir.Path() / "LOG.TXT";
  {
    // The block closes this handle before the next OpenAppend, because an open append handle keeps
    // the whole file locked.
    const auto created = files.OpenAppend(path);
    EXPECT_EQ(created->Size(), 0);
    created->Append("first\r\n");
  }
  const auto log = files.OpenAppend(path);
  EXPECT_EQ(log->Size(), 7);
  log->Append("second, cut short");
  EXPECT_EQ(dir.Read("LOG.TXT"), "first\r\nsecond, cut short");
  // Size() has to give the length at opening, 7, and not the current 24: that is how the cut
  // removes exactly the 17 bytes appended since.
  log->Truncate(log->Size());
  EXPECT_EQ(dir.Read("LOG.TXT"), "first\r\n");
  log->Append("third\r\n");
  EXPECT_EQ(dir.Read("LOG.TXT"), "first\r\nthird\r\n") << "appends go to the end after a cut";
}

TEST(PosixFiles, ReplaceWholeShowsAReaderTheOldFileOrTheNewAndKeepsItsPermissions) {
  TempDir dir;
  PosixFiles files;
  const auto path = dir.Write("bulletin.ans", "old bulletin");
  // Mode 0640 differs from both 0600 and the 0644 usual for new files, so a replacement that did
  // not copy the old mode would show.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  // Opened before the replacement, so its descriptor stays on the old file while the name moves to
  // the new one.
  const auto reader = files.OpenRead(path);
  files.ReplaceWhole(path, "the new one");
  EXPECT_EQ(dir.Read("bulletin.ans"), "the new one");
  std::string held(32, '\0');
  held.resize(reader->ReadAt(0, held));
  EXPECT_EQ(held, "old bulletin") << "a reader of the old file reads it to its end";
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  files.ReplaceWhole(dir.Path() / "new.ans", "first");
  EXPECT_EQ(dir.Read("new.ans"), "first");
  // Just bulletin.ans and new.ans: a working file left behind by either replacement would make
  // three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2);
}

// A regular file cannot be renamed over a folder, so the failure comes at the last step, when the
// new bytes are already written and must be cleaned up.
TEST(PosixFiles, AReplacementThatFailsLeavesTheOldFileAndNothingBesideIt) {
  TempDir dir;
  PosixFiles files;
  std::filesystem::create_directory(dir.Path() / "a folder");
  try {
    files.ReplaceWhole(dir.Path() / "a folder", "bytes");
    ADD_FAILURE() << "a folder was replaced";
  } catch (const DoorError& error) {
    EXPECT_NE(std::string(error.what()).find("rename to "), std::string::npos) << error.what();
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a folder"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
  // Here the parent folder does not exist, so there is nowhere to put the new bytes.
  EXPECT_THROW(files.ReplaceWhole(dir.Path() / "missing" / "b.ans", "bytes"), DoorError);
}

TEST(FileTimes, SettleAfterTheFileSystemsGranularity) {
  constexpr std::int64_t kExt4 = 0xEF53;
  constexpr std::int64_t kTmpfs = 0x01021994;
  constexpr std::int64_t kVfat = 0x4d44;
  constexpr std::int64_t kNfs = 0x6969;
  constexpr std::int64_t kSecond = 1'000'000'000;
  constexpr std::int64_t kTick = 4'000'000;  // 250 Hz
  struct Case {
    std::int64_t fileSystem;
    std::int64_t modifiedNs;
    std::int64_t changedNs;
    std::int64_t tickNs;
    std::int64_t settleNs;
  };
  // With a 4 ms tick, two ticks are 8 ms and the 10 ms minimum wins; with a 10 ms tick the result
  // is 20 ms. The tmpfs row has a whole-second change time, yet its fine modification time is
  // enough to count as fine. Type 0 is what FileSystemTypeOf returns when no answer came.
  const Case cases[] = {
      // Nanosecond times: two ticks of the coarse clock, at least 10 ms.
      {kExt4, 5 * kSecond + 123, 5 * kSecond + 456, kTick, 10'000'000},
      {kTmpfs, 5 * kSecond + 123, 5 * kSecond, 10'000'000, 20'000'000},
      // Whole seconds on a fine file system: ext4's small inodes.
      {kExt4, 5 * kSecond, 6 * kSecond, kTick, 2 * kSecond},
      // FAT's two seconds, and file systems whose times come from elsewhere.
      {kVfat, 5 * kSecond + 123, 5 * kSecond + 456, kTick, 2 * kSecond},
      {kNfs, 5 * kSecond + 123, 5 * kSecond + 456, kTick, 2 * kSecond},
      {0, 5 * kSecond + 123, 5 * kSecond + 456, kTick, 2 * kSecond},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileTimesSettleNs(c.fileSystem, c.modifiedNs, c.changedNs, c.tickNs), c.settleNs)
        << std::hex << c.fileSystem << std::dec << " " << c.modifiedNs;
  }
}

// Each device's file system is asked its type once; one that gave no answer
// is asked again at its next look.
TEST(FileTimes, EachFileSystemIsAskedItsTypeOnce) {
  constexpr std::int64_t kExt4 = 0xEF53;
  constexpr std::int64_t kTmpfs = 0x01021994;
  struct Look {
    std::uint64_t device;
    std::optional<std::int64_t> answer;  // what the file system would say
    bool asked;
    std::int64_t type;
  };
  // The rows run in order against one cache. Device 7 keeps its first answer even when a later
  // look offers another, while device 4 first gets 0, which is not kept, so its second look asks
  // again.
  const Look looks[] = {
      {7, kExt4, true, kExt4},     {7, kTmpfs, false, kExt4},  {9, kTmpfs, true, kTmpfs},
      {7, std::nullopt, false, kExt4}, {9, kExt4, false, kTmpfs},
      {4, std::nullopt, true, 0},  {4, kExt4, true, kExt4},    {4, kTmpfs, false, kExt4},
  };
  FileSystemTypes types;
  int index = 0;
  for (const Look& look : looks) {
    bool asked = false;
    const std::int64_t type = FileSystemTypeOf(types, look.device, [&] {
      asked = true;
      return look.answer;
    });
    EXPECT_EQ(asked, look.asked) << "look " << index;
    EXPECT_EQ(type, look.type) << "look " << index;
    ++index;
  }
}

// A file written a tenth of a second before a look has settled where the
// file system keeps fine times: a pass begun then needs no second.
TEST(FileTimes, AFileWrittenATenthOfASecondAgoHasSettled) {
  TempDir dir;
  const auto path = dir.Write("SUSERS.BBS", "users");
  PosixFiles files;
  const std::optional<FileStamp> fresh = files.Stamp(path);
  ASSERT_TRUE(fresh);
  if (fresh->changedNs % 1'000'000'000 == 0) GTEST_SKIP() << "times in whole seconds here";
  // Well above the 10 or 20 ms of fine times, and well below the 2 s of coarse ones.
  const timespec tenth{0, 100'000'000};
  ::nanosleep(&tenth, nullptr);
  const std::optional<FileStamp> later = files.Stamp(path);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->settled);
  EXPECT_EQ(later->modifiedNs, fresh->modifiedNs);
}

TEST(PosixFiles, FailuresCarryTheDoorsCodes) {
  TempDir dir;
  dir.Write("sub/file", "x");
  PosixFiles files;
  EXPECT_EQ(DoorErrorCode([&] { files.OpenRead(dir.Path() / "missing"); }), 53);
  EXPECT_EQ(DoorErrorCode([&] { files.OpenRead(dir.Path() / "sub"); }), 75);
  // The path runs through a regular file as if it were a folder, which gets a different code from
  // a name that is missing.
  EXPECT_EQ(DoorErrorCode([&] { files.OpenRead(dir.Path() / "sub" / "file" / "x"); }), 76);
  EXPECT_EQ(DoorErrorCode([&] { files.OpenAppend(dir.Path() / "sub"); }), 75);
  // Appending creates a missing file but not its missing folder.
  EXPECT_EQ(DoorErrorCode([&] { files.OpenAppend(dir.Path() / "none" / "log"); }), 53);
}

TEST(PosixFiles, KindsAndListings) {
  TempDir dir;
  dir.Write("d/a.txt", "a");
  dir.Write("d/B.TXT", "b");
  std::filesystem::create_directory(dir.Path() / "d" / "sub");
  std::filesystem::create_symlink(dir.Path() / "nowhere", dir.Path() / "d" / "dangling");
  PosixFiles files;
  EXPECT_EQ(files.Kind(dir.Path() / "d" / "a.txt"), FileKind::RegularFile);
  EXPECT_EQ(files.Kind(dir.Path() / "d" / "sub"), FileKind::Directory);
  // The link itself exists, so it is Other; only a name that is absent gives nullopt.
  EXPECT_EQ(files.Kind(dir.Path() / "d" / "dangling"), FileKind::Other);
  EXPECT_EQ(files.Kind(dir.Path() / "d" / "missing"), std::nullopt);
  auto names = files.ListDirectory(dir.Path() / "d");
  ASSERT_TRUE(names.has_value());
  // Directory order is unspecified. Sorting by byte value puts "B.TXT" before "a.txt".
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"B.TXT", "a.txt", "dangling", "sub"}));
  EXPECT_EQ(files.ListDirectory(dir.Path() / "d" / "a.txt"), std::nullopt);
  EXPECT_TRUE(files.CanList(dir.Path() / "d"));
  EXPECT_FALSE(files.CanList(dir.Path() / "d" / "missing"));
  EXPECT_FALSE(files.CanList(dir.Path() / "d" / "dangling"));
  if (::geteuid() != 0) {
    // Root reads any folder.
    std::filesystem::permissions(dir.Path() / "d" / "sub", std::filesystem::perms::owner_exec);
    // Execute permission alone lets the owner pass through the folder but not read its names.
    EXPECT_FALSE(files.CanList(dir.Path() / "d" / "sub"));
    EXPECT_EQ(files.ListDirectory(dir.Path() / "d" / "sub"), std::nullopt);
    // Restored while dir still exists, since a folder that cannot be listed cannot be emptied by
    // an ordinary user either.
    std::filesystem::permissions(dir.Path() / "d" / "sub", std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace novra
