// ENiGMA 1/2: db/user.sqlite3, the user table and its user_property rows.

#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "listings/user_bases/user_base_kinds.h"
#include "platform/platform.h"

namespace novra {

namespace {

constexpr int kEnigmaActive = 2;
// A writer's lock on the database is waited for this long at most.
constexpr std::chrono::milliseconds kDatabaseBusyWait{1000};
// Users handed over per block.
constexpr std::size_t kUsersPerBlock = 256;

// The four columns ParseEnigmaUser reads, in the host's own order, with the
// three property names bound as the query's parameters.
constexpr std::string_view kEnigmaUserQuery =
    "SELECT u.user_name,"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?1),"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?2),"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?3)"
    " FROM user u ORDER BY u.id";
constexpr std::array<std::string_view, 3> kEnigmaUserQueryParameters = {"real_name", "birthdate",
                                                                        "account_status"};

class EnigmaReader : public UserBaseReader {
 public:
  EnigmaReader(Platform& platform, std::filesystem::path path, const HostUserOptions& options)
      : platform_(platform), path_(std::move(path)), options_(options) {}

  std::int64_t ForEachBlock(const UserBlockVisitor& visitor) override {
    const std::unique_ptr<SqlDatabase> database =
        platform_.databases.OpenReadOnly(path_, kDatabaseBusyWait);
    std::vector<HostUser> users(kUsersPerBlock);
    std::vector<UserRecordView> views;
    views.reserve(kUsersPerBlock);
    std::int64_t listed = 0;
    const auto handOver = [&] {
      if (views.empty()) return;
      visitor(UserRecordBlock(std::span<const UserRecordView>(views)));
      listed += static_cast<std::int64_t>(views.size());
      views.clear();
    };
    database->ForEachRow(kEnigmaUserQuery, kEnigmaUserQueryParameters,
                         [&](std::span<const std::string_view> columns) {
                           if (columns.size() < 4) return;
                           HostUser& user = users[views.size()];
                           if (!ParseEnigmaUser(columns[0], columns[1], columns[2], columns[3],
                                                options_, platform_.clock, user)) {
                             return;
                           }
                           views.push_back(user.View());
                           if (views.size() == kUsersPerBlock) handOver();
                         });
    handOver();
    return listed;
  }

  // A commit changes the database file or, in WAL mode, its log.
  UserBaseStamp Stamp() override {
    return UserBaseStamp{platform_.files.Stamp(path_),
                         platform_.files.Stamp(platform_.databases.LogPath(path_))};
  }

 private:
  Platform& platform_;
  std::filesystem::path path_;
  HostUserOptions options_;
};

bool Fits(const UserBaseHead& head, bool) {
  return head.bytes.substr(0, kSqliteMagic.size()) == kSqliteMagic;
}

std::unique_ptr<UserBaseReader> Open(Platform& platform, const std::filesystem::path& path,
                                     const UserBaseSettings& settings) {
  return std::make_unique<EnigmaReader>(platform, path, NameOptions(settings));
}

}  // namespace

bool ParseEnigmaUser(std::string_view alias, std::string_view realName, std::string_view birthDate,
                     std::string_view accountStatus, const HostUserOptions& options, Clock& clock,
                     HostUser& user) {
  // Older hosts stored the status as a real number ("2.0").
  std::string_view status = TrimBlanks(accountStatus);
  const int value = LeadingNumber(status);
  if (value != kEnigmaActive || !(status.empty() || status == ".0")) return false;
  StoreName(Utf8ToCp437(ChosenName(alias, TrimBlanks(realName), options)), user);
  user.birthDate = EnigmaBirthDate(birthDate, clock);
  return true;
}

extern const UserBaseKind kEnigmaKind{"ENiGMA user.sqlite3", "", Fits, Open};

}  // namespace novra
