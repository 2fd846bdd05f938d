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
constexpr std::size_t kUsersPerBlock = 1024;
// Users read at a time while the stored rows keep step with them.
constexpr std::size_t kUsersPerChunk = 2 * kUsersPerBlock;

// A pass reads the two tables each in one plain scan, side by side: the
// property rows in the order they are stored, and beside them the users in the order of their ids, a chunk at a time. A host writes a new
// user's properties after the user, so the two mostly keep step; a property
// stored out of step (rewritten later, or written before its user) is
// looked up by the id range of its block instead. Once the rows are seen
// to keep no step with the users (most of a block has none of its rows
// when the scan has passed it), the pass gathers instead: it holds a
// window of up to kEnigmaWindowUsers users, seven bytes each, and the rest
// of the scan fills in what each needs (a row the scan gave before it
// began to gather was either stored or of a user handed over). A base
// larger than the window takes a scan for each window more, while those
// scans cost less than looking up the users left by id. Either way each
// user gets the same properties as the lookup of each would give, in one
// read transaction, and the memory of a pass is bounded whatever the size
// of the base.
// The scan takes every property and the pass keeps the three it needs:
// SQLite's own test of the name costs more than the pass's.
constexpr std::string_view kEnigmaStoredProperties =
    "SELECT user_id, prop_name, prop_value FROM user_property ORDER BY rowid";
constexpr std::string_view kEnigmaUserIdsFrom =
    "SELECT id FROM user WHERE id >= CAST(?1 AS INTEGER) ORDER BY id LIMIT CAST(?2 AS INTEGER)";
constexpr std::string_view kEnigmaUsersFrom =
    "SELECT id, user_name FROM user WHERE id >= CAST(?1 AS INTEGER) ORDER BY id"
    " LIMIT CAST(?2 AS INTEGER)";
constexpr std::string_view kEnigmaUsersOfIds =
    "SELECT id, user_name FROM user WHERE id BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER)"
    " ORDER BY id";
constexpr std::string_view kEnigmaPropertiesOfIds =
    "SELECT user_id, prop_name, prop_value FROM user_property"
    " WHERE user_id BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER)"
    " AND CASE prop_name WHEN ?3 THEN 1 WHEN ?4 THEN 1 WHEN ?5 THEN 1 END";
constexpr std::string_view kEnigmaPropertyOfId =
    "SELECT prop_value FROM user_property WHERE user_id = CAST(?1 AS INTEGER) AND prop_name = ?2";
constexpr std::string_view kEnigmaUserCount = "SELECT count(*) FROM user";
// A scan of every row costs about as much as looking up the rows of a
// twelfth of the users by id.
constexpr std::int64_t kLookUpsPerScan = 12;
constexpr std::string_view kEnigmaPageCache = "PRAGMA cache_size = -256";
// The properties a user needs, in ParseEnigmaUser's order.
constexpr std::array<std::string_view, 3> kEnigmaPropertyNames = {"real_name", "birthdate",
                                                                  "account_status"};
constexpr std::size_t kRealName = 0;
constexpr std::size_t kBirthDate = 1;
constexpr std::size_t kAccountStatus = 2;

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

}  // namespace

std::uint16_t PackedBirthDate(const BirthDateText& date) {
  if (date == BlankBirthDate()) return 0;
  const auto two = [&date](std::size_t at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  return static_cast<std::uint16_t>((two(0) << 12) | (two(3) << 7) | two(6));
}

BirthDateText UnpackedBirthDate(std::uint16_t packed) {
  if (packed == 0) return BlankBirthDate();
  const int month = packed >> 12;
  const int day = (packed >> 7) & 31;
  const int year = packed & 127;
  // Any year of the same last two digits gives the same text.
  return BirthDateOf(2000 + year, month, day);
}

namespace {

// What a pass keeps of a user until it hands the user over: seven bytes.
constexpr std::uint8_t kListed = 1u << 3;
constexpr std::uint8_t kEverySeen = 7;

// One pass: the users met so far and not yet handed over, in id order.
class EnigmaPass {
 public:
  EnigmaPass(SqlDatabase& database, const HostUserOptions& options, Clock& clock,
             std::size_t windowUsers, const UserBlockVisitor& visitor)
      : database_(database),
        options_(options),
        clock_(clock),
        windowUsers_(std::max<std::size_t>(windowUsers, 1)),
        visitor_(visitor),
        noDate_(PackedBirthDate(EnigmaBirthDate({}, clock))) {}

  std::int64_t Run() {
    Fill(kUsersPerChunk);
    ScanStored();
    if (gathering_) {
      HandOverWindow();
      const std::int64_t users = UserCount();
      const auto window = static_cast<std::int64_t>(windowUsers_);
      while (!usersDone_) {
        const std::int64_t left = std::max<std::int64_t>(users - passed_, 1);
        if ((left + window - 1) / window * users > kLookUpsPerScan * left) break;
        Fill(windowUsers_);
        ScanStored();
        HandOverWindow();
      }
      // The users left, each block's rows looked up by its ids.
      gathering_ = false;
      Fill(kUsersPerChunk);
    }
    while (InWindow() > 0) HandOverBlock(true);
    return listed_;
  }

 private:
  std::size_t InWindow() const { return offsets_.size() - head_; }
  std::int64_t IdAt(std::size_t k) const { return base_ + offsets_[k]; }
  std::size_t FirstBlockSize() const { return std::min(kUsersPerBlock, InWindow()); }

  std::int64_t UserCount() {
    std::int64_t count = 0;
    database_.ForEachRow(kEnigmaUserCount, {}, [&count](std::span<const std::string_view> columns) {
      if (!columns.empty()) count = IdOf(columns[0]).value_or(0);
    });
    return count;
  }

  // Every stored row of the three properties, in the order stored.
  void ScanStored() {
    database_.ForEachRow(kEnigmaStoredProperties, {},
                         [this](std::span<const std::string_view> columns) {
                           if (columns.size() >= 3) Property(columns[0], columns[1], columns[2]);
                         });
  }

  // A stored property row.
  void Property(std::string_view userIdText, std::string_view name, std::string_view value) {
    const std::optional<std::size_t> index = PropertyIndex(name);
    // A user id that is no integer is no user's.
    const std::optional<std::int64_t> userId = IdOf(userIdText);
    if (!index || !userId) return;
    if (!gathering_) {
      // A row of a later user: the block before it has had its rows, unless
      // the rows keep no step with the users.
      while (InWindow() > 0 && *userId > IdAt(head_ + FirstBlockSize() - 1)) {
        if (OutOfStep()) {
          StartGathering();
          break;
        }
        HandOverBlock(true);
      }
    }
    if (const std::optional<std::size_t> slot = SlotOf(*userId)) Store(*slot, *index, value);
  }

  // Most of the first block has none of its rows, which a scan in step
  // would have given it by now.
  bool OutOfStep() const {
    const std::size_t size = FirstBlockSize();
    std::size_t none = 0;
    for (std::size_t k = head_; k < head_ + size; ++k) none += (flags_[k] & kEverySeen) == 0;
    return 2 * none > size;
  }

  void StartGathering() {
    gathering_ = true;
    Fill(windowUsers_);
  }

  // The slot of the user with the id, if in the window. Ids rise by one at
  // least, so a slot lies no further on than its id: mostly right there.
  std::optional<std::size_t> SlotOf(std::int64_t id) const {
    if (InWindow() == 0 || id < IdAt(head_) || id > IdAt(offsets_.size() - 1)) return std::nullopt;
    const auto offset = static_cast<std::uint32_t>(id - base_);
    const std::size_t most =
        std::min<std::size_t>(offsets_.size() - 1, head_ + (offset - offsets_[head_]));
    if (offsets_[most] == offset) return most;
    const auto begin = offsets_.begin() + static_cast<std::ptrdiff_t>(head_);
    const auto found =
        std::lower_bound(begin, offsets_.begin() + static_cast<std::ptrdiff_t>(most), offset);
    if (*found != offset) return std::nullopt;
    return static_cast<std::size_t>(found - offsets_.begin());
  }

  // What the user needs of the property: whether listed, the date. The
  // first row of a property is the one kept, as a lookup of it finds.
  void Store(std::size_t slot, std::size_t index, std::string_view value) {
    const auto seen = static_cast<std::uint8_t>(1u << index);
    if ((flags_[slot] & seen) != 0) return;
    flags_[slot] |= seen;
    HostUser user;
    if (index == kBirthDate) dates_[slot] = PackedBirthDate(EnigmaBirthDate(value, clock_));
    if (index == kAccountStatus && ParseEnigmaListing({}, value, clock_, user)) {
      flags_[slot] |= kListed;
    }
  }

  // Users after the last read, until the window holds `most`; as many as
  // keep their id's distance from the window's first within 32 bits.
  void Fill(std::size_t most) {
    if (usersDone_ || InWindow() >= most) return;
    // The users handed over make room.
    offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(head_));
    dates_.erase(dates_.begin(), dates_.begin() + static_cast<std::ptrdiff_t>(head_));
    flags_.erase(flags_.begin(), flags_.begin() + static_cast<std::ptrdiff_t>(head_));
    // A window that gathers may have handed over more users than have aliases.
    const std::size_t aliased = std::min(head_, aliasEnds_.size());
    if (aliased > 0) {
      const std::uint32_t gone = aliasEnds_[aliased - 1];
      aliases_.erase(0, gone);
      aliasEnds_.erase(aliasEnds_.begin(), aliasEnds_.begin() + static_cast<std::ptrdiff_t>(aliased));
      for (std::uint32_t& end : aliasEnds_) end -= gone;
    }
    head_ = 0;
    if (!offsets_.empty()) {
      const std::uint32_t shift = offsets_.front();
      for (std::uint32_t& offset : offsets_) offset -= shift;
      base_ += shift;
    }
    const std::size_t wanted = most - offsets_.size();
    const std::string fromText = std::to_string(fromId_);
    const std::string limitText = std::to_string(wanted);
    const std::array<std::string_view, 2> parameters = {fromText, limitText};
    std::size_t returned = 0;
    bool stopped = false;
    std::int64_t lastId = fromId_;
    // Beside the rows in step, the aliases too: the window is small then.
    // A window that gathers takes them block by block.
    const bool withAliases = aliasEnds_.size() == offsets_.size() && !gathering_;
    database_.ForEachRow(withAliases ? kEnigmaUsersFrom : kEnigmaUserIdsFrom, parameters,
                         [&](std::span<const std::string_view> columns) {
                           ++returned;
                           const std::optional<std::int64_t> id =
                               columns.empty() ? std::nullopt : IdOf(columns[0]);
                           if (stopped || !id) return;
                           if (offsets_.empty()) base_ = *id;
                           if (static_cast<std::uint64_t>(*id) - static_cast<std::uint64_t>(base_) >
                               std::numeric_limits<std::uint32_t>::max()) {
                             // The next window's first.
                             stopped = true;
                             fromId_ = *id;
                             return;
                           }
                           lastId = *id;
                           offsets_.push_back(static_cast<std::uint32_t>(*id - base_));
                           dates_.push_back(noDate_);
                           flags_.push_back(0);
                           if (withAliases && columns.size() >= 2) {
                             aliases_.append(columns[1]);
                             aliasEnds_.push_back(static_cast<std::uint32_t>(aliases_.size()));
                           }
                         });
    if (stopped) return;
    usersDone_ = returned < wanted || lastId == std::numeric_limits<std::int64_t>::max();
    fromId_ = lastId + (usersDone_ ? 0 : 1);
  }

  // The first block's properties stored out of step, looked up by its ids.
  void LookUpTheRest(std::size_t size) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t k = head_; k < head_ + size; ++k) {
      if ((flags_[k] & kEverySeen) == kEverySeen) continue;
      if (!first) first = k;
      last = k;
    }
    if (!first) return;
    const std::string from = std::to_string(IdAt(*first));
    const std::string to = std::to_string(IdAt(last));
    const std::array<std::string_view, 5> parameters = {
        from, to, kEnigmaPropertyNames[0], kEnigmaPropertyNames[1], kEnigmaPropertyNames[2]};
    database_.ForEachRow(kEnigmaPropertiesOfIds, parameters,
                         [&](std::span<const std::string_view> columns) {
                           if (columns.size() < 3) return;
                           const std::optional<std::int64_t> id = IdOf(columns[0]);
                           const std::optional<std::size_t> index = PropertyIndex(columns[1]);
                           if (!id || !index) return;
                           if (const std::optional<std::size_t> slot = SlotOf(*id)) {
                             Store(*slot, *index, columns[2]);
                           }
                         });
  }

  // Every user of the window, whose rows the scans have all given.
  void HandOverWindow() {
    while (InWindow() > 0) HandOverBlock(false);
  }

  // The window's first block, its listed users with their aliases.
  void HandOverBlock(bool lookUp) {
    const std::size_t size = FirstBlockSize();
    if (lookUp) LookUpTheRest(size);
    views_.clear();
    viewAliases_.clear();
    viewAliasEnds_.clear();
    if (head_ + size <= aliasEnds_.size()) {
      for (std::size_t slot = head_; slot < head_ + size; ++slot) {
        const std::size_t begin = slot == 0 ? 0 : aliasEnds_[slot - 1];
        if ((flags_[slot] & kListed) != 0) {
          AddView(slot, std::string_view(aliases_).substr(begin, aliasEnds_[slot] - begin));
        }
      }
    } else {
      ReadViews(size);
    }
    if (!views_.empty()) {
      visitor_(UserRecordBlock(std::span<const UserRecordView>(views_), nameOf_));
      listed_ += static_cast<std::int64_t>(views_.size());
    }
    head_ += size;
    passed_ += static_cast<std::int64_t>(size);
    if (!gathering_ && InWindow() == 0) Fill(kUsersPerChunk);
  }

  void AddView(std::size_t slot, std::string_view alias) {
    HostUser& user = users_[views_.size()];
    user.birthDate = UnpackedBirthDate(dates_[slot]);
    idOfView_[views_.size()] = IdAt(slot);
    viewAliases_.append(alias);
    viewAliasEnds_.push_back(viewAliases_.size());
    views_.push_back(UserRecordView{{}, user.View().birthDate});
  }

  // The block's listed users, their aliases read by their ids.
  void ReadViews(std::size_t size) {
    const std::string from = std::to_string(IdAt(head_));
    const std::string to = std::to_string(IdAt(head_ + size - 1));
    const std::array<std::string_view, 2> parameters = {from, to};
    std::size_t slot = head_;
    database_.ForEachRow(kEnigmaUsersOfIds, parameters,
                         [&](std::span<const std::string_view> columns) {
                           const std::optional<std::int64_t> id =
                               columns.size() < 2 ? std::nullopt : IdOf(columns[0]);
                           if (!id) return;
                           while (slot < head_ + size && IdAt(slot) < *id) ++slot;
                           if (slot == head_ + size || IdAt(slot) != *id) return;
                           if ((flags_[slot] & kListed) != 0) AddView(slot, columns[1]);
                         });
  }

  // The name of a view, made only for a user a screen shows: the real name
  // is looked up only when the sysop chose it.
  std::string_view NameOfView(std::size_t k) {
    const std::size_t begin = k == 0 ? 0 : viewAliasEnds_[k - 1];
    const std::string_view alias =
        std::string_view(viewAliases_).substr(begin, viewAliasEnds_[k] - begin);
    std::string realName;
    if (options_.name == UserNameChoice::RealName) {
      const std::string idText = std::to_string(idOfView_[k]);
      const std::array<std::string_view, 2> parameters = {idText, kEnigmaPropertyNames[kRealName]};
      bool found = false;
      database_.ForEachRow(kEnigmaPropertyOfId, parameters,
                           [&](std::span<const std::string_view> columns) {
                             if (found || columns.empty()) return;
                             found = true;
                             realName.assign(columns[0]);
                           });
    }
    StoreEnigmaName(alias, realName, options_, users_[k]);
    return users_[k].name;
  }

  SqlDatabase& database_;
  const HostUserOptions& options_;
  Clock& clock_;
  const std::size_t windowUsers_;
  const UserBlockVisitor& visitor_;
  // The date a user without one has.
  const std::uint16_t noDate_;
  // The window: each user's id less base_, packed birth date and flags;
  // those before head_ are handed over.
  std::int64_t base_ = 0;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint16_t> dates_;
  std::vector<std::uint8_t> flags_;
  std::size_t head_ = 0;
  std::int64_t fromId_ = std::numeric_limits<std::int64_t>::min();
  bool usersDone_ = false;
  bool gathering_ = false;
  std::vector<HostUser> users_ = std::vector<HostUser>(kUsersPerBlock);
  std::vector<std::int64_t> idOfView_ = std::vector<std::int64_t>(kUsersPerBlock);
  // The aliases of the window's first users, read with them while the rows
  // keep step.
  std::string aliases_;
  std::vector<std::uint32_t> aliasEnds_;
  // Those of the block handed over.
  std::string viewAliases_;
  std::vector<std::size_t> viewAliasEnds_;
  std::vector<UserRecordView> views_;
  const UserRecordBlock::NameOf nameOf_ = [this](std::size_t k) { return NameOfView(k); };
  // Users handed over, listed or not.
  std::int64_t passed_ = 0;
  std::int64_t listed_ = 0;
};

class EnigmaReader : public UserBaseReader {
 public:
  EnigmaReader(Platform& platform, std::filesystem::path path, const HostUserOptions& options)
      : platform_(platform), path_(std::move(path)), options_(options) {}

  std::int64_t ForEachBlock(const UserBlockVisitor& visitor) override {
    const std::unique_ptr<SqlDatabase> database =
        platform_.databases.OpenReadOnly(path_, kDatabaseBusyWait);
    return ForEachEnigmaBlock(*database, options_, platform_.clock, kEnigmaWindowUsers, visitor);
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

std::int64_t ForEachEnigmaBlock(SqlDatabase& database, const HostUserOptions& options,
                                Clock& clock, std::size_t windowUsers,
                                const UserBlockVisitor& visitor) {
  // Both scans read each page once: SQLite's own cache of pages holds
  // little worth keeping, and the kernel's cache has them all.
  database.ForEachRow(kEnigmaPageCache, {}, [](std::span<const std::string_view>) {});
  // Every query of the pass sees the same commit.
  database.ForEachRow("BEGIN", {}, [](std::span<const std::string_view>) {});
  const std::int64_t listed = EnigmaPass(database, options, clock, windowUsers, visitor).Run();
  database.ForEachRow("COMMIT", {}, [](std::span<const std::string_view>) {});
  return listed;
}

extern const UserBaseKind kEnigmaKind{"ENiGMA user.sqlite3", "", Fits, Open};

}  // namespace novra
