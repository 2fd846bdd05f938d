#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "posix/files_posix.h"
#include "support/door_run.h"

namespace novra::testing {
namespace {

// Another open file description of the file, as a host's node holds it.
struct HostDescriptor {
  int fd;
  explicit HostDescriptor(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDWR)) {}
  ~HostDescriptor() { ::close(fd); }
  // F_OFD_SETLK: the host's kind of lock, refused at once when taken.
  bool Lock(short type, off_t start, off_t length) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = start;
    region.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &region) == 0;
  }
};

std::string ReadFileText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadShared(ReadableFile& file, std::int64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  bytes.resize(file.ReadAtShared(offset, bytes));
  return bytes;
}

// In a forked host: the whole file, locked for writing as a host does,
// waiting for it as long as it takes.
int LockWholeFileOrExit(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fd < 0 || ::fcntl(fd, F_SETLKW, &whole) != 0) ::_exit(1);
  return fd;
}

// The host is waiting once the kernel lists its request as blocked.
void WaitUntilTheHostWaits(pid_t host) {
  const std::string hostWaits = "-> POSIX  ADVISORY  WRITE " + std::to_string(host) + " ";
  for (int i = 0; i < 2000; ++i) {
    if (ReadFileText("/proc/locks").find(hostWaits) != std::string::npos) return;
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

// The other door's read ends a moment after the door under test asks.
std::thread EndTheReadIn20Ms(HostDescriptor& otherDoor) {
  return std::thread([&otherDoor] {
    const timespec pause{0, 20000000};
    ::nanosleep(&pause, nullptr);
    otherDoor.Lock(F_UNLCK, 0, 0);
  });
}

TEST(SharedRead, ReadsBesideAWritersLockAndLeavesNoLockBehind) {
  TempDir dir;
  const auto path = dir.Write("user.tab", std::string(1000, 'a') + std::string(1000, 'b'));
  PosixFiles files;
  const auto file = files.OpenRead(path);
  HostDescriptor host(path);
  // A writer holds record 2: the read neither fails nor waits for it.
  ASSERT_TRUE(host.Lock(F_WRLCK, 1000, 1000));
  EXPECT_EQ(ReadShared(*file, 0, 2000), std::string(1000, 'a') + std::string(1000, 'b'));
  ASSERT_TRUE(host.Lock(F_UNLCK, 0, 0));
  // Readers share: a host reader's shared lock does not stop the door.
  ASSERT_TRUE(host.Lock(F_RDLCK, 0, 2000));
  EXPECT_EQ(ReadShared(*file, 1000, 1000), std::string(1000, 'b'));
  ASSERT_TRUE(host.Lock(F_UNLCK, 0, 0));
  // After the read, a writer can lock every record again.
  EXPECT_EQ(ReadShared(*file, 0, 2000).size(), 2000u);
  EXPECT_TRUE(host.Lock(F_WRLCK, 0, 2000));
}

// The door looks through the kernel's list of every lock only while someone
// else holds a lock of the file: a writer can wait behind nothing else.
TEST(SharedRead, AsksTheKernelWhetherAnotherHoldsALockOfTheFile) {
  TempDir dir;
  const auto path = dir.Write("user.tab", std::string(2000, 'a'));
  const auto unrelated = dir.Write("other.dat", std::string(100, 'x'));
  HostDescriptor door(path);
  HostDescriptor host(path);
  HostDescriptor elsewhere(unrelated);
  struct Case {
    const char* what;
    HostDescriptor* holder;
    short type;
    off_t start;
    off_t length;
    bool held;
  };
  const Case cases[] = {
      {"no lock at all", nullptr, F_UNLCK, 0, 0, false},
      {"a lock of another file", &elsewhere, F_WRLCK, 0, 0, false},
      {"the door's own lock", &door, F_RDLCK, 0, 1000, false},
      {"a reader's record", &host, F_RDLCK, 1000, 1000, true},
      {"a writer's record", &host, F_WRLCK, 0, 1000, true},
      {"a lock past the end", &host, F_RDLCK, 5000, 1, true},
  };
  for (const Case& c : cases) {
    if (c.holder != nullptr) {
      ASSERT_TRUE(c.holder->Lock(c.type, c.start, c.length)) << c.what;
    }
    EXPECT_EQ(AnotherHoldsALock(door.fd), c.held) << c.what;
    if (c.holder != nullptr) {
      ASSERT_TRUE(c.holder->Lock(F_UNLCK, 0, 0)) << c.what;
    }
  }
}

// A door about to read user.tab while another door is in the middle of its
// read and a host, forked by the test, waits for a lock of the whole file.
class AWaitingHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(otherDoor.Lock(F_RDLCK, 0, 1000)); }
  void TearDown() override {
    if (otherDoorEnds.joinable()) otherDoorEnds.join();
  }

  // The door's read of the second record, once the host waits; the other
  // door's read ends a moment after the door asks.
  std::string ReadWhileTheHostWaits(pid_t host) {
    WaitUntilTheHostWaits(host);
    otherDoorEnds = EndTheReadIn20Ms(otherDoor);
    return ReadShared(*file, 1000, 1000);
  }

  void ExpectTheHostDone(pid_t host) {
    otherDoorEnds.join();
    int status = 0;
    ::waitpid(host, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  TempDir dir;
  const std::filesystem::path path =
      dir.Write("user.tab", std::string(1000, 'a') + std::string(1000, 'b'));
  PosixFiles files;
  const std::unique_ptr<ReadableFile> file = files.OpenRead(path);
  HostDescriptor otherDoor{path};
  std::thread otherDoorEnds;
};

// The kernel keeps no queue for these locks: a host's blocking lock of the
// whole file would wait for as long as doors keep taking shared locks. While
// it waits, the door takes no new one, and the host gets in first.
TEST_F(AWaitingHost, GoesBeforeTheNextRead) {
  int got[2];
  ASSERT_EQ(::pipe(got), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    LockWholeFileOrExit(path);  // held until the host exits
    [[maybe_unused]] const ssize_t told = ::write(got[1], "w", 1);
    const timespec hold{0, 5000000};
    ::nanosleep(&hold, nullptr);
    ::_exit(0);
  }
  EXPECT_EQ(ReadWhileTheHostWaits(host), std::string(1000, 'b'));
  pollfd told{got[0], POLLIN, 0};
  EXPECT_EQ(::poll(&told, 1, 0), 1) << "the door read before the waiting host got the file";
  ExpectTheHostDone(host);
  ::close(got[0]);
  ::close(got[1]);
}

// A writer the door let in before its read writes while the door waits to
// read: the door reads the records before or after that write, never half
// of it.
TEST_F(AWaitingHost, IsNotReadHalfWritten) {
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    const int fd = LockWholeFileOrExit(path);
    // One record rewritten in two writes, a moment apart.
    const std::string half(500, 'c');
    if (::pwrite(fd, half.data(), half.size(), 1000) != 500) ::_exit(1);
    const timespec between{0, 30000000};
    ::nanosleep(&between, nullptr);
    if (::pwrite(fd, half.data(), half.size(), 1500) != 500) ::_exit(1);
    ::_exit(0);
  }
  const std::string record = ReadWhileTheHostWaits(host);
  EXPECT_TRUE(record == std::string(1000, 'b') || record == std::string(1000, 'c'))
      << "read half written: " << record.substr(0, 1) << " then " << record.substr(999);
  ExpectTheHostDone(host);
}

// A host that already holds the file when the door looks (it took it before
// the door, or between the door's look and its lock) and is rewriting a
// record: the door waits for the write, as for a writer it let in, and never
// reads the record half written.
TEST(SharedRead, WaitsForAHostAlreadyWritingTheRecords) {
  TempDir dir;
  const auto path = dir.Write("user.tab", std::string(1000, 'a') + std::string(1000, 'b'));
  PosixFiles files;
  const std::unique_ptr<ReadableFile> file = files.OpenRead(path);
  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(locked[0]);
    const int fd = LockWholeFileOrExit(path);
    const std::string half(500, 'c');
    if (::pwrite(fd, half.data(), half.size(), 1000) != 500) ::_exit(1);
    [[maybe_unused]] const ssize_t told = ::write(locked[1], "l", 1);
    const timespec between{0, 30000000};
    ::nanosleep(&between, nullptr);
    if (::pwrite(fd, half.data(), half.size(), 1500) != 500) ::_exit(1);
    ::_exit(0);
  }
  ::close(locked[1]);  // a host that dies before it tells ends the read
  char byte = 0;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1) << "the host did not get the file";
  EXPECT_TRUE(AnotherWritesTheRange(HostDescriptor(path).fd, 1000, 1000));
  const std::string record = ReadShared(*file, 1000, 1000);
  EXPECT_EQ(record, std::string(1000, 'c'))
      << "read half written: " << record.substr(0, 1) << " then " << record.substr(999);
  int status = 0;
  ::waitpid(host, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(AnotherWritesTheRange(HostDescriptor(path).fd, 0, 0)) << "the host has gone";
  ::close(locked[0]);
}

// A list of the kernel's locks in a pipe, as /proc/locks would give it.
struct LockList {
  int ends[2] = {-1, -1};
  explicit LockList(const std::string& text) {
    if (::pipe(ends) != 0) return;
    [[maybe_unused]] const ssize_t put = ::write(ends[1], text.data(), text.size());
    ::close(ends[1]);
  }
  ~LockList() { ::close(ends[0]); }
  std::size_t Unread() const {
    std::size_t left = 0;
    char chunk[4096];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
      left += static_cast<std::size_t>(got);
    }
    return left;
  }
};

// Locks that are no write waiting for the file 00:2c:1234567.
std::string OtherLocks(std::size_t atLeast) {
  const std::string lines =
      "1: POSIX  ADVISORY  WRITE 1234 00:2c:1234567 0 EOF\n"   // held, not waiting
      "1: -> OFDLCK ADVISORY  READ  -1 00:2c:1234567 0 999\n"  // a reader waiting
      "2: POSIX  ADVISORY  READ  77 08:01:99 0 EOF\n"
      "2: -> POSIX  ADVISORY  WRITE 99 00:2c:12345678 0 EOF\n"  // another inode
      "2:  -> POSIX  ADVISORY  WRITE 98 08:2c:1234567 0 EOF\n"  // another device
      "3: FLOCK  ADVISORY  WRITE 55 00:2c:7 0 EOF\n";
  std::string list;
  while (list.size() < atLeast) list += lines;
  return list;
}

TEST(LockList, AWaitingWriterOfTheFileIsFoundAmongOthers) {
  const std::uint64_t device = makedev(0, 0x2c);
  EXPECT_FALSE(LockListShowsWaitingWriter(LockList(OtherLocks(1)).ends[0], device, 1234567));
  // The waiting line across the end of a read's chunk.
  std::string list = OtherLocks(1);
  while (list.size() < 4096 - 20) list += "9: POSIX  ADVISORY  READ  7 08:01:5 0 EOF\n";
  list += "10: -> OFDLCK ADVISORY  WRITE -1 00:2c:1234567 0 EOF\n";
  ASSERT_GT(list.size(), 4096u);
  EXPECT_TRUE(LockListShowsWaitingWriter(LockList(list).ends[0], device, 1234567));
  EXPECT_TRUE(
      LockListShowsWaitingWriter(LockList("1: POSIX  ADVISORY  READ  5 00:2c:1234567 0 EOF\n"
                                          "1:  -> POSIX  ADVISORY  WRITE 6 00:2c:1234567 0 EOF")
                                     .ends[0],
                                 device, 1234567));
}

// A busy system's list is long and it is looked through before every
// shared read: it is not gathered whole, and is read no further than the
// first waiting writer.
TEST(LockList, IsReadNoFurtherThanItsFirstWaitingWriter) {
  const LockList list("1: -> POSIX  ADVISORY  WRITE 6 00:2c:1234567 0 EOF\n" + OtherLocks(40000));
  EXPECT_TRUE(LockListShowsWaitingWriter(list.ends[0], makedev(0, 0x2c), 1234567));
  EXPECT_GT(list.Unread(), 30000u);
}

TEST(LogAppend, HoldsTheWholeLogSoATakeBackCannotCutAnotherNodesLine) {
  TempDir dir;
  const auto path = dir.Write("Novra.ERR", "first line\r\n");
  PosixFiles files;
  HostDescriptor otherNode(path);
  {
    const auto log = files.OpenAppend(path);
    // While the door may still take its append back, no other node can lock
    // the log to append a line of its own, anywhere in it or past its end.
    EXPECT_FALSE(otherNode.Lock(F_WRLCK, 0, 0));
    EXPECT_FALSE(otherNode.Lock(F_WRLCK, log->Size() + 100, 1));
    log->Append("half a li");
    log->Truncate(log->Size());
  }
  EXPECT_TRUE(otherNode.Lock(F_WRLCK, 0, 0));
  EXPECT_EQ(dir.Read("Novra.ERR"), "first line\r\n");
}

}  // namespace
}  // namespace novra::testing
