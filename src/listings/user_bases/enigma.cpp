// ENiGMA 1/2: db/user.sqlite3, the user table and its user_property rows.

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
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

// A pass reads the two tables each in one plain scan, side by side: the
// properties it needs in the order the rows are stored, and beside them the
// users in the order of their ids, a chunk at a time. A host writes a new
// user's properties after the user, so the two mostly keep step; a property
// stored out of step (rewritten later, or written before its user) is
// looked up by the id range of its block instead. Either way each user gets
// the same properties as the lookup of each would give, in one read
// transaction, and the memory of a pass is that of a chunk of users.
// (The CASE costs SQLite less than an IN of the three names.)
constexpr std::string_view kEnigmaStoredProperties =
    "SELECT user_id, prop_name, prop_value FROM user_property"
    " WHERE CASE prop_name WHEN ?1 THEN 1 WHEN ?2 THEN 1 WHEN ?3 THEN 1 END";
constexpr std::size_t kUsersPerChunk = 4 * kUsersPerBlock;
constexpr std::string_view kEnigmaUsersFrom =
    "SELECT id, user_name FROM user WHERE id >= CAST(?1 AS INTEGER) ORDER BY id"
    " LIMIT CAST(?2 AS INTEGER)";
constexpr std::string_view kEnigmaPropertiesOfIds =
    "SELECT user_id, prop_name, prop_value FROM user_property"
    " WHERE user_id BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER)"
    " AND CASE prop_name WHEN ?3 THEN 1 WHEN ?4 THEN 1 WHEN ?5 THEN 1 END";
constexpr std::string_view kEnigmaPageCache = "PRAGMA cache_size = -256";
// The properties a user needs, in ParseEnigmaUser's order.
constexpr std::array<std::string_view, 3> kEnigmaPropertyNames = {"real_name", "birthdate",
                                                                  "account_status"};

// A user id as SQLite gives an integer's text; nothing for any other value,
// which equals no user's id.
std::optional<std::int64_t> IdOf(std::string_view text) {
  std::int64_t id = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, id);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return id;
}

std::optional<std::size_t> PropertyIndex(std::string_view name) {
  for (std::size_t k = 0; k < kEnigmaPropertyNames.size(); ++k) {
    if (name == kEnigmaPropertyNames[k]) return k;
  }
  return std::nullopt;
}

struct EnigmaRow {
  std::int64_t id = 0;
  std::string alias;
  std::array<std::string, 3> properties;
  std::array<bool, 3> found{};
  bool Complete() const { return found[0] && found[1] && found[2]; }
};

// The user of the block with the id, if any: the block is in id order.
EnigmaRow* RowOf(std::span<EnigmaRow> block, std::int64_t id) {
  const auto found = std::lower_bound(block.begin(), block.end(), id,
                                      [](const EnigmaRow& row, std::int64_t key) {
                                        return row.id < key;
                                      });
  return found != block.end() && found->id == id ? &*found : nullptr;
}

void Store(EnigmaRow& row, std::size_t index, std::string_view value) {
  if (row.found[index]) return;
  row.found[index] = true;
  row.properties[index].assign(value);
}

// Whether the user is listed, with the birth date.
bool ParseEnigmaListing(std::string_view birthDate, std::string_view accountStatus, Clock& clock,
                        HostUser& user) {
  // Older hosts stored the status as a real number ("2.0").
  std::string_view status = TrimBlanks(accountStatus);
  const int value = LeadingNumber(status);
  if (value != kEnigmaActive || !(status.empty() || status == ".0")) return false;
  user.birthDate = EnigmaBirthDate(birthDate, clock);
  return true;
}

void StoreEnigmaName(std::string_view alias, std::string_view realName,
                     const HostUserOptions& options, HostUser& user) {
  StoreName(Utf8ToCp437(ChosenName(alias, TrimBlanks(realName), options)), user);
}

// One pass: the users met so far, a block of them at a time handed over
// once the stored properties have passed it.
class EnigmaPass {
 public:
  EnigmaPass(SqlDatabase& database, const HostUserOptions& options, Clock& clock,
             const UserBlockVisitor& visitor)
      : database_(database), options_(options), clock_(clock), visitor_(visitor) {
    ReadUsers();
  }

  // A stored property row.
  void Property(std::string_view userIdText, std::string_view name, std::string_view value) {
    const std::optional<std::size_t> index = PropertyIndex(name);
    // A user id that is no integer is no user's.
    const std::optional<std::int64_t> userId = IdOf(userIdText);
    if (!index || !userId) return;
    // A row of a later user: the block before it has had its rows.
    while (HasBlock() && *userId > Block().back().id) HandOverBlock();
    if (!HasBlock() || *userId < Block().front().id) return;  // its user was looked up
    if (EnigmaRow* user = RowNear(*userId)) Store(*user, *index, value);
  }

  // After the last stored row: every user left.
  std::int64_t Finish() {
    while (HasBlock()) HandOverBlock();
    return listed_;
  }

 private:
  bool HasBlock() const { return blockStart_ < inChunk_; }
  std::span<EnigmaRow> Block() {
    return std::span<EnigmaRow>(chunk_).subspan(blockStart_,
                                                std::min(kUsersPerBlock, inChunk_ - blockStart_));
  }

  // The block's user with the id: in step, the last one met or the next.
  EnigmaRow* RowNear(std::int64_t id) {
    for (std::size_t k = near_; k < std::min(near_ + 2, inChunk_); ++k) {
      if (chunk_[k].id == id) {
        near_ = k;
        return &chunk_[k];
      }
    }
    EnigmaRow* row = RowOf(Block(), id);
    if (row != nullptr) near_ = static_cast<std::size_t>(row - chunk_.data());
    return row;
  }

  // The next chunk of users, from the id after the last read.
  void ReadUsers() {
    inChunk_ = 0;
    blockStart_ = 0;
    near_ = 0;
    if (usersDone_) return;
    const std::string fromText = std::to_string(fromId_);
    const std::string most = std::to_string(kUsersPerChunk);
    const std::array<std::string_view, 2> parameters = {fromText, most};
    std::size_t returned = 0;
    std::int64_t lastId = fromId_;
    database_.ForEachRow(kEnigmaUsersFrom, parameters,
                         [&](std::span<const std::string_view> columns) {
                           ++returned;
                           if (columns.size() < 2) return;
                           const std::optional<std::int64_t> id = IdOf(columns[0]);
                           if (!id) return;
                           lastId = *id;
                           // Each row's strings are kept from chunk to chunk, for
                           // their room.
                           EnigmaRow& row = chunk_[inChunk_++];
                           row.id = *id;
                           row.alias.assign(columns[1]);
                           // A property the user lacks is empty, as SQL's NULL.
                           for (std::string& property : row.properties) property.clear();
                           row.found = {};
                         });
    usersDone_ = returned < kUsersPerChunk || lastId == std::numeric_limits<std::int64_t>::max();
    fromId_ = lastId + (usersDone_ ? 0 : 1);
  }

  // The block's properties stored out of step, looked up by its ids.
  void LookUpTheRest(std::span<EnigmaRow> block) {
    if (std::all_of(block.begin(), block.end(), [](const EnigmaRow& row) {
          return row.Complete();
        })) {
      return;
    }
    const std::string from = std::to_string(block.front().id);
    const std::string to = std::to_string(block.back().id);
    const std::array<std::string_view, 5> parameters = {
        from, to, kEnigmaPropertyNames[0], kEnigmaPropertyNames[1], kEnigmaPropertyNames[2]};
    database_.ForEachRow(kEnigmaPropertiesOfIds, parameters,
                         [&](std::span<const std::string_view> columns) {
                           if (columns.size() < 3) return;
                           const std::optional<std::int64_t> id = IdOf(columns[0]);
                           const std::optional<std::size_t> index = PropertyIndex(columns[1]);
                           if (!id || !index) return;
                           if (EnigmaRow* user = RowOf(block, *id)) {
                             Store(*user, *index, columns[2]);
                           }
                         });
  }

  void HandOverBlock() {
    const std::span<EnigmaRow> block = Block();
    LookUpTheRest(block);
    views_.clear();
    for (const EnigmaRow& row : block) {
      HostUser& user = users_[views_.size()];
      if (ParseEnigmaListing(row.properties[1], row.properties[2], clock_, user)) {
        // The name only for a user a screen shows.
        rowOfView_[views_.size()] = &row;
        views_.push_back(UserRecordView{{}, user.View().birthDate});
      }
    }
    if (!views_.empty()) {
      visitor_(UserRecordBlock(std::span<const UserRecordView>(views_), nameOf_));
      listed_ += static_cast<std::int64_t>(views_.size());
    }
    blockStart_ += block.size();
    if (blockStart_ == inChunk_) ReadUsers();
  }

  SqlDatabase& database_;
  const HostUserOptions& options_;
  Clock& clock_;
  const UserBlockVisitor& visitor_;
  std::vector<EnigmaRow> chunk_ = std::vector<EnigmaRow>(kUsersPerChunk);
  std::size_t inChunk_ = 0;
  std::size_t blockStart_ = 0;
  // The user of the latest property met.
  std::size_t near_ = 0;
  std::int64_t fromId_ = std::numeric_limits<std::int64_t>::min();
  bool usersDone_ = false;
  std::vector<HostUser> users_ = std::vector<HostUser>(kUsersPerBlock);
  std::vector<const EnigmaRow*> rowOfView_ = std::vector<const EnigmaRow*>(kUsersPerBlock);
  std::vector<UserRecordView> views_;
  const UserRecordBlock::NameOf nameOf_ = [this](std::size_t k) -> std::string_view {
    StoreEnigmaName(rowOfView_[k]->alias, rowOfView_[k]->properties[0], options_, users_[k]);
    return users_[k].name;
  };
  std::int64_t listed_ = 0;
};

class EnigmaReader : public UserBaseReader {
 public:
  EnigmaReader(Platform& platform, std::filesystem::path path, const HostUserOptions& options)
      : platform_(platform), path_(std::move(path)), options_(options) {}

  std::int64_t ForEachBlock(const UserBlockVisitor& visitor) override {
    const std::unique_ptr<SqlDatabase> database =
        platform_.databases.OpenReadOnly(path_, kDatabaseBusyWait);
    // Both scans read each page once: SQLite's own cache of pages holds
    // little worth keeping, and the kernel's cache has them all.
    database->ForEachRow(kEnigmaPageCache, {}, [](std::span<const std::string_view>) {});
    // Every query of the pass sees the same commit.
    database->ForEachRow("BEGIN", {}, [](std::span<const std::string_view>) {});
    EnigmaPass pass(*database, options_, platform_.clock, visitor);
    database->ForEachRow(kEnigmaStoredProperties, kEnigmaPropertyNames,
                         [&pass](std::span<const std::string_view> columns) {
                           if (columns.size() >= 3) pass.Property(columns[0], columns[1], columns[2]);
                         });
    const std::int64_t listed = pass.Finish();
    database->ForEachRow("COMMIT", {}, [](std::span<const std::string_view>) {});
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
  if (!ParseEnigmaListing(birthDate, accountStatus, clock, user)) return false;
  StoreEnigmaName(alias, realName, options, user);
  return true;
}

extern const UserBaseKind kEnigmaKind{"ENiGMA user.sqlite3", "", Fits, Open};

}  // namespace novra
