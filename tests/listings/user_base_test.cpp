#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "errors/door_error.h"
#include "listings/listings.h"
#include "support/listing_harness.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

struct Seen {
  std::string name;
  std::string birthDate;
};

std::vector<Seen> VisitAll(DoorState& state) {
  std::vector<Seen> seen;
  ForEachListedUser(state, [&](const UserRecordView& user) {
    seen.push_back({std::string(user.name), std::string(user.birthDate)});
  });
  return seen;
}

std::string Records(int count, const std::string& date = "05-17-67") {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += UserRecordBytes("User " + std::to_string(i), date);
  return bytes;
}

struct LengthCase {
  std::int64_t length;
  std::int64_t records;
};

void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.length << " bytes";
}

class RecordCountTest : public ::testing::TestWithParam<LengthCase> {};

// The count rounds length / 684 to the nearest whole number, a half to the
// even neighbour; each counted record is offered, a partial one included.
TEST_P(RecordCountTest, CountAndPassAgreeWithTheRoundedLength) {
  const LengthCase c = GetParam();
  ListingHarness h;
  std::string bytes = Records(static_cast<int>(c.length / kUserRecordSize) + 1);
  bytes.resize(static_cast<std::size_t>(c.length));
  h.WriteUserBase(bytes);
  EXPECT_EQ(UserRecordCount(c.length), c.records);
  EXPECT_EQ(CountUsers(h.state), c.records);
  const auto seen = VisitAll(h.state);
  ASSERT_EQ(static_cast<std::int64_t>(seen.size()), c.records);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].name, "User " + std::to_string(i + 1));
    EXPECT_EQ(seen[i].birthDate, "05-17-67");
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordCountTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{341, 0}, LengthCase{342, 0},
                                           LengthCase{343, 1}, LengthCase{10 * 684 + 341, 10},
                                           LengthCase{10 * 684 + 342, 10},
                                           LengthCase{10 * 684 + 343, 11},
                                           LengthCase{11 * 684 + 342, 12}, LengthCase{96 * 684, 96},
                                           LengthCase{97 * 684 + 400, 98},
                                           LengthCase{1000 * 684, 1000}));

TEST(UserBase, NameLengthIsCutToTheNameFieldAndZeroGivesAnEmptyName) {
  ListingHarness h;
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36 characters
  h.WriteUserBase(UserRecordBytes(full, "01-02-03", 0) + UserRecordBytes(full, "01-02-03", 200) +
                  UserRecordBytes(full, "01-02-03", 36) + UserRecordBytes(full, "01-02-03", 5));
  const auto seen = VisitAll(h.state);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].name, "");
  EXPECT_EQ(seen[1].name, full);
  EXPECT_EQ(seen[2].name, full);
  EXPECT_EQ(seen[3].name, "ABCDE");
}

TEST(UserBase, RecordsWithBlankOrZeroBirthDatesAreStillOffered) {
  ListingHarness h;
  h.WriteUserBase(UserRecordBytes("Blank", "        ") +
                  UserRecordBytes("Zero", std::string(8, '\0')) +
                  UserRecordBytes("Dated", "12-31-99"));
  const auto seen = VisitAll(h.state);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].birthDate, "        ");
  EXPECT_EQ(seen[1].birthDate, std::string(8, '\0'));
  UserRecordView view{"", "12-31-99"};
  EXPECT_EQ(view.MonthText(), "12");
  EXPECT_EQ(view.DayText(), "31");
  EXPECT_EQ(view.YearText(), "99");
}

// A pass keeps the count it took at the open; what the file no longer holds
// reads as zeros, never as bytes left over from an earlier block.
// The cut lies beyond the first block a pass reads, so that the records
// behind it are read after it.
TEST(UserBase, RecordsMissingFromTheFileReadAsZeros) {
  ListingHarness h;
  h.WriteUserBase(Records(1000));
  const auto path = h.dir.Path() / "SUSERS.BBS";
  std::vector<Seen> seen;
  ForEachListedUser(h.state, [&](const UserRecordView& user) {
    if (seen.empty()) ::truncate(path.c_str(), 500 * 684 + 20);
    seen.push_back({std::string(user.name), std::string(user.birthDate)});
  });
  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen[499].name, "User 500");
  // Record 501 keeps its first 20 bytes: the length byte and the name.
  EXPECT_EQ(seen[500].name, "User 501");
  EXPECT_EQ(seen[500].birthDate, std::string(8, '\0'));
  for (std::size_t i = 501; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].name, "") << i;
    EXPECT_EQ(seen[i].birthDate, std::string(8, '\0')) << i;
  }
}

TEST(UserBase, EveryPassReopensTheFileAndSeesItsRecordsOfThatMoment) {
  ListingHarness h;
  h.WriteUserBase(Records(3));
  EXPECT_EQ(VisitAll(h.state).size(), 3u);
  h.WriteUserBase(Records(5));
  EXPECT_EQ(VisitAll(h.state).size(), 5u);
  EXPECT_EQ(CountUsers(h.state), 5);
}

// The header's 16-bit count stops at 32767, while a pass still offers every
// record of a larger base.
TEST(UserBase, MoreThan32767RecordsAreAllVisitedAndTheCountIsClamped) {
  ListingHarness h;
  const std::int64_t records = 40000;
  {
    std::ofstream out(h.dir.Path() / "SUSERS.BBS", std::ios::binary);
    out.seekp((records - 1) * kUserRecordSize);
    const std::string last = UserRecordBytes("Last One", "02-29-96");
    out.write(last.data(), static_cast<std::streamsize>(last.size()));
  }
  EXPECT_EQ(UserRecordCount(records * kUserRecordSize), records);
  EXPECT_EQ(CountUsers(h.state), 32767);
  std::int64_t visited = 0;
  std::string lastName;
  ForEachListedUser(h.state, [&](const UserRecordView& user) {
    ++visited;
    lastName = std::string(user.name);
  });
  EXPECT_EQ(visited, records);
  EXPECT_EQ(lastName, "Last One");
}

TEST(UserBase, TheBareNameIsFoundWithoutRegardToCase) {
  ListingHarness h;
  h.WriteUserBase(Records(2), "susers.bbs");
  EXPECT_EQ(CountUsers(h.state), 2);
  EXPECT_EQ(VisitAll(h.state).size(), 2u);
}

TEST(UserBase, FailuresCarryTheDoorsErrorCodes) {
  ListingHarness h;
  EXPECT_EQ(DoorErrorCode([&] { CountUsers(h.state); }), 53);
  EXPECT_EQ(DoorErrorCode([&] { VisitAll(h.state); }), 53);

  std::filesystem::create_directory(h.dir.Path() / "SUSERS.BBS");
  EXPECT_EQ(DoorErrorCode([&] { CountUsers(h.state); }), 75);
}

// A pipe in the user base's place has no writer: opening it must not wait
// for one while the caller's time runs and the sysop's keys go unread.
TEST(UserBase, APipeInItsPlaceIsRefusedWithoutWaiting) {
  ListingHarness h;
  const auto pipe = h.dir.Path() / "SUSERS.BBS";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto count =
      std::async(std::launch::async, [&] { return DoorErrorCode([&] { CountUsers(h.state); }); });
  if (count.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the blocked open go before failing.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    count.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "opening the user base waited for a writer";
  }
  EXPECT_EQ(count.get(), 75);
}

TEST(UserBase, AnUnreadableFileIsPermissionDenied) {
  ListingHarness h;
  h.WriteUserBase(Records(1));
  h.fake.files.Fail(FileOperation::OpenRead, "SUSERS.BBS", ErrorCode::PermissionDenied);
  EXPECT_EQ(DoorErrorCode([&] { CountUsers(h.state); }), 70);
  EXPECT_EQ(DoorErrorCode([&] { VisitAll(h.state); }), 70);
}

TEST(UserBase, AReadErrorCarriesItsCode) {
  ListingHarness h;
  h.WriteUserBase(Records(3));
  h.fake.files.Fail(FileOperation::Read, "SUSERS.BBS", ErrorCode::DeviceIoError);
  // The count takes the file's length and reads nothing; the pass fails.
  EXPECT_EQ(CountUsers(h.state), 3);
  EXPECT_EQ(DoorErrorCode([&] { VisitAll(h.state); }), 57);
}

}  // namespace
}  // namespace novra::testing
