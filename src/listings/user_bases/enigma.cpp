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
// users in the order of their ids, the three properties it needs in the
// order the rows are stored. A host writes a new user's properties after
// the user, so the two mostly keep step; a property stored out of step
// (rewritten later, or written before its user) is looked up by the id
// range of its block instead. Either way each user gets the same
// properties as the lookup of each would give, in one read transaction,
// and the memory of a pass is that of a block.
constexpr std::string_view kEnigmaUsers = "SELECT id, user_name FROM user ORDER BY id";
// The properties stored from a row number on, in stored order, a chunk at a
// time: row numbers may lie far apart. (The CASE costs SQLite less than an
// IN of the three names.)
constexpr std::size_t kPropertiesPerChunk = 4096;
constexpr std::string_view kEnigmaPropertiesFrom =
    "SELECT rowid, user_id, prop_name, prop_value FROM user_property"
    " WHERE rowid >= CAST(?1 AS INTEGER)"
    " AND CASE prop_name WHEN ?2 THEN 1 WHEN ?3 THEN 1 WHEN ?4 THEN 1 END"
    " ORDER BY rowid LIMIT CAST(?5 AS INTEGER)";
constexpr std::string_view kEnigmaPropertiesOfIds =
    "SELECT user_id, prop_name, prop_value FROM user_property"
    " WHERE user_id BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER)"
    " AND CASE prop_name WHEN ?3 THEN 1 WHEN ?4 THEN 1 WHEN ?5 THEN 1 END";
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

struct StoredProperty {
  std::int64_t userId = 0;
  std::size_t index = 0;
  std::string value;
};

// The property rows in stored order, read a chunk ahead.
class StoredProperties {
 public:
  explicit StoredProperties(SqlDatabase& database) : database_(database) {}

  // The next row, or none past the last.
  const StoredProperty* Current() {
    if (next_ == filled_ && !done_) Fill();
    return next_ < filled_ ? &chunk_[next_] : nullptr;
  }
  void Advance() { ++next_; }

 private:
  void Fill() {
    const std::string fromText = std::to_string(from_);
    const std::string most = std::to_string(kPropertiesPerChunk);
    filled_ = 0;
    next_ = 0;
    std::size_t returned = 0;
    std::int64_t lastRow = from_;
    const std::array<std::string_view, 5> parameters = {
        fromText, kEnigmaPropertyNames[0], kEnigmaPropertyNames[1], kEnigmaPropertyNames[2],
        most};
    database_.ForEachRow(kEnigmaPropertiesFrom, parameters,
                         [&](std::span<const std::string_view> columns) {
                           ++returned;
                           if (columns.size() < 4) return;
                           const std::optional<std::int64_t> rowid = IdOf(columns[0]);
                           const std::optional<std::size_t> index = PropertyIndex(columns[2]);
                           if (!rowid || !index) return;
                           lastRow = *rowid;
                           // Each row's strings are kept from chunk to chunk, for
                           // their room.
                           if (filled_ == chunk_.size()) chunk_.emplace_back();
                           StoredProperty& row = chunk_[filled_++];
                           // A user id that is no integer is no user's.
                           row.userId = IdOf(columns[1]).value_or(kNoUser);
                           row.index = *index;
                           row.value.assign(columns[3]);
                         });
    // A row missed here is looked up with its block's: never a wrong user.
    done_ = returned < kPropertiesPerChunk || lastRow == std::numeric_limits<std::int64_t>::max();
    if (!done_) from_ = lastRow + 1;
  }

  static constexpr std::int64_t kNoUser = std::numeric_limits<std::int64_t>::min();
  SqlDatabase& database_;
  // The next chunk's first row number.
  std::int64_t from_ = std::numeric_limits<std::int64_t>::min();
  bool done_ = false;
  std::vector<StoredProperty> chunk_;
  std::size_t filled_ = 0;
  std::size_t next_ = 0;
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
  row.properties[index] = value;
}

// Gives each user of the block its properties.
void FindProperties(SqlDatabase& database, StoredProperties& stored, std::span<EnigmaRow> block) {
  const std::int64_t first = block.front().id;
  const std::int64_t last = block.back().id;
  // The rows stored in step with the block; a row of a later user waits.
  for (const StoredProperty* row; (row = stored.Current()) != nullptr && row->userId <= last;
       stored.Advance()) {
    if (row->userId < first) continue;  // its user was looked up already
    if (EnigmaRow* user = RowOf(block, row->userId)) Store(*user, row->index, row->value);
  }
  if (std::all_of(block.begin(), block.end(), [](const EnigmaRow& row) { return row.Complete(); }))
    return;
  const std::string from = std::to_string(first);
  const std::string to = std::to_string(last);
  const std::array<std::string_view, 5> parameters = {
      from, to, kEnigmaPropertyNames[0], kEnigmaPropertyNames[1], kEnigmaPropertyNames[2]};
  database.ForEachRow(kEnigmaPropertiesOfIds, parameters,
                      [&](std::span<const std::string_view> columns) {
                        if (columns.size() < 3) return;
                        const std::optional<std::int64_t> id = IdOf(columns[0]);
                        const std::optional<std::size_t> index = PropertyIndex(columns[1]);
                        if (!id || !index) return;
                        if (EnigmaRow* user = RowOf(block, *id)) Store(*user, *index, columns[2]);
                      });
}

class EnigmaReader : public UserBaseReader {
 public:
  EnigmaReader(Platform& platform, std::filesystem::path path, const HostUserOptions& options)
      : platform_(platform), path_(std::move(path)), options_(options) {}

  std::int64_t ForEachBlock(const UserBlockVisitor& visitor) override {
    const std::unique_ptr<SqlDatabase> database =
        platform_.databases.OpenReadOnly(path_, kDatabaseBusyWait);
    // Every query of the pass sees the same commit.
    database->ForEachRow("BEGIN", {}, [](std::span<const std::string_view>) {});
    StoredProperties stored(*database);
    // Each row's strings are kept from block to block, for their room.
    std::vector<EnigmaRow> block(kUsersPerBlock);
    std::size_t inBlock = 0;
    std::vector<HostUser> users(kUsersPerBlock);
    std::vector<UserRecordView> views;
    views.reserve(kUsersPerBlock);
    std::int64_t listed = 0;
    const auto handOver = [&] {
      if (inBlock == 0) return;
      const std::span<EnigmaRow> rows(block.data(), inBlock);
      inBlock = 0;
      FindProperties(*database, stored, rows);
      views.clear();
      for (const EnigmaRow& row : rows) {
        HostUser& user = users[views.size()];
        if (ParseEnigmaUser(row.alias, row.properties[0], row.properties[1], row.properties[2],
                            options_, platform_.clock, user)) {
          views.push_back(user.View());
        }
      }
      if (views.empty()) return;
      visitor(UserRecordBlock(std::span<const UserRecordView>(views)));
      listed += static_cast<std::int64_t>(views.size());
    };
    database->ForEachRow(kEnigmaUsers, {}, [&](std::span<const std::string_view> columns) {
      if (columns.size() < 2) return;
      const std::optional<std::int64_t> id = IdOf(columns[0]);
      if (!id) return;
      EnigmaRow& row = block[inBlock++];
      row.id = *id;
      row.alias.assign(columns[1]);
      // A property the user lacks is empty, as SQL's NULL.
      for (std::string& property : row.properties) property.clear();
      row.found = {};
      if (inBlock == kUsersPerBlock) handOver();
    });
    handOver();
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
