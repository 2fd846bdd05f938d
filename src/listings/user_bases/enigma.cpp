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
// property rows in the order they are stored, and beside them the users in
// the order of their ids, a chunk at a time. A host writes a new user's
// properties after the user, so the two mostly keep step; a property stored
// out of step (rewritten later, or written before its user) is looked up by
// the id range of its block instead. Once the rows are seen to keep no step
// with the users (most of a block has none of its rows when the scan has
// passed it), the pass gathers instead: for the ids after the chunk it
// holds a window of up to kEnigmaWindowIds ids, three bytes each, and the
// rest of the scan fills in what each user needs (a row the scan gave
// before it began to gather was stored, or its user's handed over). A base
// whose ids go past the window takes a scan for each window more, while
// those scans cost less than looking up the users left by id. Either way
// each user gets the same properties as the lookup of each would give, in
// one read transaction, and the memory of a pass is bounded whatever the
// size of the base.
// The scan takes every property and the pass keeps the three it needs:
// SQLite's own test of the name costs more than the pass's.
constexpr std::string_view kEnigmaStoredProperties =
    "SELECT user_id, prop_name, prop_value FROM user_property ORDER BY rowid";
constexpr std::string_view kEnigmaUsersFrom =
    "SELECT id, user_name FROM user WHERE id >= CAST(?1 AS INTEGER) ORDER BY id"
    " LIMIT CAST(?2 AS INTEGER)";
constexpr std::string_view kEnigmaUsersOfIds =
    "SELECT id, user_name FROM user WHERE id BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER)"
    " ORDER BY id";
constexpr std::string_view kEnigmaIdsFrom =
    "SELECT (SELECT min(id) FROM user WHERE id >= CAST(?1 AS INTEGER)), (SELECT max(id) FROM user)";
constexpr std::string_view kEnigmaPropertiesOfIds =
    "SELECT user_id, prop_name, prop_value FROM user_property"
    " WHERE user_id BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER)"
    " AND CASE prop_name WHEN ?3 THEN 1 WHEN ?4 THEN 1 WHEN ?5 THEN 1 END";
constexpr std::string_view kEnigmaPropertyOfId =
    "SELECT prop_value FROM user_property WHERE user_id = CAST(?1 AS INTEGER) AND prop_name = ?2";
constexpr std::string_view kEnigmaUserCount = "SELECT count(*) FROM user";
// A scan of every row costs about as much as looking up the rows of a
// twelfth of the users by id.
constexpr std::uint64_t kLookUpsPerScan = 12;
constexpr std::string_view kEnigmaPageCache = "PRAGMA cache_size = -64";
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

// Whether an account of the status is listed.
bool Active(std::string_view accountStatus) {
  // Older hosts stored the status as a real number ("2.0").
  std::string_view status = TrimBlanks(accountStatus);
  const int value = LeadingNumber(status);
  return value == kEnigmaActive && (status.empty() || status == ".0");
}

// Whether the user is listed, with the birth date.
bool ParseEnigmaListing(std::string_view birthDate, std::string_view accountStatus, Clock& clock,
                        HostUser& user) {
  if (!Active(accountStatus)) return false;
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

// What a pass keeps of a user until it hands the user over: the packed
// birth date, and these flags.
constexpr std::uint8_t kListed = 1u << 3;
constexpr std::uint8_t kEverySeen = 7;

// One pass: the users met so far and not yet handed over, in id order.
class EnigmaPass {
 public:
  EnigmaPass(SqlDatabase& database, const HostUserOptions& options, Clock& clock,
             std::size_t windowIds, const UserBlockVisitor& visitor)
      : database_(database),
        options_(options),
        clock_(clock),
        windowIds_(std::max<std::size_t>(windowIds, 1)),
        visitor_(visitor),
        noDate_(PackedBirthDate(EnigmaBirthDate({}, clock))) {}

  std::int64_t Run() {
    Fill();
    ScanStored();
    if (gathering_) {
      // The chunk in step before, then the window gathered.
      while (InWindow() > 0) HandOverBlock(false);
      HandOverGathered();
      const std::int64_t users = UserCount();
      const auto window = static_cast<std::uint64_t>(windowIds_);
      while (nextId_) {
        const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(users - passed_, 1));
        const std::uint64_t windows =
            (static_cast<std::uint64_t>(lastId_) - static_cast<std::uint64_t>(*nextId_)) / window + 1;
        // A scan for each window, or a lookup for each user left.
        if (windows > kLookUpsPerScan * left / static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                    users, 1))) {
          break;
        }
        OpenWindow(*nextId_);
        ScanStored();
        HandOverGathered();
      }
      // The users left, each block's rows looked up by its ids.
      gathering_ = false;
      usersDone_ = !nextId_;
      if (nextId_) fromId_ = *nextId_;
      Fill();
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

  // Every stored property row, in the order stored.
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
          gathering_ = true;
          if (!usersDone_) OpenWindow(fromId_);
          break;
        }
        HandOverBlock(true);
      }
    }
    if (const std::optional<std::size_t> slot = SlotOf(*userId)) {
      Store(flags_[*slot], dates_[*slot], *index, value);
    } else if (const std::optional<std::size_t> gathered = GatheredSlotOf(*userId)) {
      Store(gatheredFlags_[*gathered], gatheredDates_[*gathered], *index, value);
    }
  }

  // Most of the first block has none of its rows, which a scan in step
  // would have given it by now.
  bool OutOfStep() const {
    const std::size_t size = FirstBlockSize();
    std::size_t none = 0;
    for (std::size_t k = head_; k < head_ + size; ++k) none += (flags_[k] & kEverySeen) == 0;
    return 2 * none > size;
  }

  // The slot of the user with the id, if in the chunk. Ids rise by one at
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

  // The id's slot in the window gathered into, if there.
  std::optional<std::size_t> GatheredSlotOf(std::int64_t id) const {
    if (id < gatheredFirst_) return std::nullopt;
    const std::uint64_t k =
        static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(gatheredFirst_);
    if (k >= gatheredDates_.size()) return std::nullopt;
    return static_cast<std::size_t>(k);
  }

  // What the user needs of the property: whether listed, the date. The
  // first row of a property is the one kept, as a lookup of it finds.
  void Store(std::uint8_t& flags, std::uint16_t& date, std::size_t index, std::string_view value) {
    const auto seen = static_cast<std::uint8_t>(1u << index);
    if ((flags & seen) != 0) return;
    flags |= seen;
    if (index == kBirthDate) date = PackedBirthDate(EnigmaBirthDate(value, clock_));
    if (index == kAccountStatus && Active(value)) flags |= kListed;
  }

  // The window of ids from the first user at or after `from` to the last
  // user, at most windowIds_ of them; none when no user is left.
  void OpenWindow(std::int64_t from) {
    const std::string fromText = std::to_string(from);
    const std::array<std::string_view, 1> parameters = {fromText};
    std::optional<std::int64_t> first;
    database_.ForEachRow(kEnigmaIdsFrom, parameters,
                         [&](std::span<const std::string_view> columns) {
                           if (columns.size() < 2) return;
                           first = IdOf(columns[0]);
                           lastId_ = IdOf(columns[1]).value_or(0);
                         });
    gatheredDates_.clear();
    gatheredFlags_.clear();
    nextId_.reset();
    if (!first || *first > lastId_) return;
    gatheredFirst_ = *first;
    const std::uint64_t span =
        static_cast<std::uint64_t>(lastId_) - static_cast<std::uint64_t>(*first);
    const std::size_t ids = span < windowIds_ ? static_cast<std::size_t>(span) + 1 : windowIds_;
    gatheredDates_.assign(ids, noDate_);
    gatheredFlags_.assign(ids, 0);
    if (span >= windowIds_) nextId_ = *first + static_cast<std::int64_t>(windowIds_);
  }

  // The users of the chunk after the last read, with their aliases.
  void Fill() {
    if (usersDone_) return;
    // The users handed over make room.
    const std::uint32_t gone = head_ == 0 ? 0 : aliasEnds_[head_ - 1];
    aliases_.erase(0, gone);
    const auto handed = static_cast<std::ptrdiff_t>(head_);
    aliasEnds_.erase(aliasEnds_.begin(), aliasEnds_.begin() + handed);
    for (std::uint32_t& end : aliasEnds_) end -= gone;
    offsets_.erase(offsets_.begin(), offsets_.begin() + handed);
    dates_.erase(dates_.begin(), dates_.begin() + handed);
    flags_.erase(flags_.begin(), flags_.begin() + handed);
    head_ = 0;
    if (!offsets_.empty()) {
      const std::uint32_t shift = offsets_.front();
      for (std::uint32_t& offset : offsets_) offset -= shift;
      base_ += shift;
    }
    const std::size_t wanted = kUsersPerChunk;
    const std::string fromText = std::to_string(fromId_);
    const std::string limitText = std::to_string(wanted);
    const std::array<std::string_view, 2> parameters = {fromText, limitText};
    std::size_t returned = 0;
    bool stopped = false;
    std::int64_t lastId = fromId_;
    database_.ForEachRow(kEnigmaUsersFrom, parameters,
                         [&](std::span<const std::string_view> columns) {
                           ++returned;
                           const std::optional<std::int64_t> id =
                               columns.size() < 2 ? std::nullopt : IdOf(columns[0]);
                           if (stopped || !id) return;
                           if (offsets_.empty()) base_ = *id;
                           // As many as keep their distance from the first
                           // within 32 bits; the next chunk starts at this one.
                           if (static_cast<std::uint64_t>(*id) - static_cast<std::uint64_t>(base_) >
                               std::numeric_limits<std::uint32_t>::max()) {
                             stopped = true;
                             fromId_ = *id;
                             return;
                           }
                           lastId = *id;
                           offsets_.push_back(static_cast<std::uint32_t>(*id - base_));
                           dates_.push_back(noDate_);
                           flags_.push_back(0);
                           aliases_.append(columns[1]);
                           aliasEnds_.push_back(static_cast<std::uint32_t>(aliases_.size()));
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
                             Store(flags_[*slot], dates_[*slot], *index, columns[2]);
                           }
                         });
  }

  // The chunk's first block, its listed users with their aliases.
  void HandOverBlock(bool lookUp) {
    const std::size_t size = FirstBlockSize();
    if (lookUp) LookUpTheRest(size);
    for (std::size_t slot = head_; slot < head_ + size; ++slot) {
      if ((flags_[slot] & kListed) == 0) continue;
      const std::size_t begin = slot == 0 ? 0 : aliasEnds_[slot - 1];
      AddView(dates_[slot], IdAt(slot),
              std::string_view(aliases_).substr(begin, aliasEnds_[slot] - begin));
    }
    HandOverViews();
    head_ += size;
    passed_ += static_cast<std::int64_t>(size);
    if (!gathering_ && InWindow() == 0) Fill();
  }

  // The users of the window gathered into, whose rows the scan has all
  // given, a block at a time.
  void HandOverGathered() {
    if (gatheredDates_.empty()) return;
    const std::string from = std::to_string(gatheredFirst_);
    const std::string to =
        std::to_string(gatheredFirst_ + static_cast<std::int64_t>(gatheredDates_.size() - 1));
    const std::array<std::string_view, 2> parameters = {from, to};
    database_.ForEachRow(kEnigmaUsersOfIds, parameters,
                         [&](std::span<const std::string_view> columns) {
                           const std::optional<std::int64_t> id =
                               columns.size() < 2 ? std::nullopt : IdOf(columns[0]);
                           const std::optional<std::size_t> slot =
                               id ? GatheredSlotOf(*id) : std::nullopt;
                           if (!slot) return;
                           ++passed_;
                           if ((gatheredFlags_[*slot] & kListed) == 0) return;
                           AddView(gatheredDates_[*slot], *id, columns[1]);
                           if (views_.size() == kUsersPerBlock) HandOverViews();
                         });
    HandOverViews();
  }

  void AddView(std::uint16_t date, std::int64_t id, std::string_view alias) {
    HostUser& user = users_[views_.size()];
    user.birthDate = UnpackedBirthDate(date);
    idOfView_[views_.size()] = id;
    viewAliases_.append(alias);
    viewAliasEnds_.push_back(viewAliases_.size());
    views_.push_back(UserRecordView{{}, user.View().birthDate});
  }

  void HandOverViews() {
    if (!views_.empty()) {
      visitor_(UserRecordBlock(std::span<const UserRecordView>(views_), nameOf_));
      listed_ += static_cast<std::int64_t>(views_.size());
    }
    views_.clear();
    viewAliases_.clear();
    viewAliasEnds_.clear();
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
  const std::size_t windowIds_;
  const UserBlockVisitor& visitor_;
  // The date a user without one has.
  const std::uint16_t noDate_;
  // The chunk read while in step: each user's id less base_, packed birth
  // date, flags and alias; those before head_ are handed over.
  std::int64_t base_ = 0;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint16_t> dates_;
  std::vector<std::uint8_t> flags_;
  std::string aliases_;
  std::vector<std::uint32_t> aliasEnds_;
  std::size_t head_ = 0;
  std::int64_t fromId_ = std::numeric_limits<std::int64_t>::min();
  bool usersDone_ = false;
  // The window gathered into: the birth date and flags of each id from
  // gatheredFirst_ on, whether a user's or not; the next window's first id,
  // and the last user's.
  bool gathering_ = false;
  std::int64_t gatheredFirst_ = 0;
  std::vector<std::uint16_t> gatheredDates_;
  std::vector<std::uint8_t> gatheredFlags_;
  std::optional<std::int64_t> nextId_;
  std::int64_t lastId_ = 0;
  // The block handed over.
  std::vector<HostUser> users_ = std::vector<HostUser>(kUsersPerBlock);
  std::vector<std::int64_t> idOfView_ = std::vector<std::int64_t>(kUsersPerBlock);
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
    return ForEachEnigmaBlock(*database, options_, platform_.clock, kEnigmaWindowIds, visitor);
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
                                Clock& clock, std::size_t windowIds,
                                const UserBlockVisitor& visitor) {
  // Both scans read each page once: SQLite's own cache of pages holds
  // little worth keeping, and the kernel's cache has them all.
  database.ForEachRow(kEnigmaPageCache, {}, [](std::span<const std::string_view>) {});
  // Every query of the pass sees the same commit.
  database.ForEachRow("BEGIN", {}, [](std::span<const std::string_view>) {});
  const std::int64_t listed = EnigmaPass(database, options, clock, windowIds, visitor).Run();
  database.ForEachRow("COMMIT", {}, [](std::span<const std::string_view>) {});
  return listed;
}

extern const UserBaseKind kEnigmaKind{"ENiGMA user.sqlite3", "", Fits, Open};

}  // namespace novra
