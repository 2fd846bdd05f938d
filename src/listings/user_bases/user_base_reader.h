#pragma once

// One reader per kind of user base, behind one interface. The base is found
// once at start-up (FindUserBaseReader); every pass then goes through its
// reader. A new kind is one file here, defining its UserBaseKind, and one
// line in the table of user_base_kinds.cpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "listings/host_user_base.h"
#include "listings/listings.h"
#include "platform/files.h"

namespace novra {

struct Platform;

// The state of a base's files at one look: the base itself and, for a
// database, its write-ahead log (absent when there is none).
struct UserBaseStamp {
  std::optional<FileStamp> base;
  std::optional<FileStamp> journal;
};

// Whether two looks saw the base unchanged: every file the same and settled,
// present in both or absent from both.
inline bool SameUserBase(const UserBaseStamp& a, const UserBaseStamp& b) {
  const auto same = [](const std::optional<FileStamp>& x, const std::optional<FileStamp>& y) {
    return x ? y && SameSettledFile(*x, *y) : !y;
  };
  return a.base && same(a.base, b.base) && same(a.journal, b.journal);
}

class UserBaseReader {
 public:
  virtual ~UserBaseReader() = default;
  // One pass over the base, in its own order: the listed users in blocks of
  // record views, each valid until the visitor returns. Every block is
  // handed over once, so one pass can feed any number of consumers (the
  // listing, the statistics, the count). Gives the number of users listed.
  // The file is opened again for each pass: the host may write it meanwhile.
  virtual std::int64_t ForEachBlock(const UserBlockVisitor& visitor) = 0;
  // The number of users the header shows, when the base tells it without a
  // pass: SUSERS.BBS by its length, the other fixed-record kinds by their
  // size less the users the latest pass found gone (none before a first
  // pass). None when only a pass can count them.
  virtual std::optional<std::int64_t> CountWithoutPass() { return std::nullopt; }
  // The base's state now, taken before a pass so that a change during it
  // shows at the next look.
  virtual UserBaseStamp Stamp() = 0;
};

// What NOVRA_USER_NAME and NOVRA_DATE_ORDER say; a kind resolves a date
// order left unset from its host's own configuration.
struct UserBaseSettings {
  UserNameChoice name = UserNameChoice::Alias;
  std::optional<DateOrder> dateOrder;
};

// The options of a kind whose dates have one form of its own: the name
// setting alone applies.
inline HostUserOptions NameOptions(const UserBaseSettings& settings) {
  HostUserOptions options;
  options.name = settings.name;
  return options;
}

// What recognition sees of a file: its first bytes (at most
// kUserBaseHeadSize) and its length.
struct UserBaseHead {
  std::string_view bytes;
  std::int64_t length = 0;
};

// One line of the table of kinds.
struct UserBaseKind {
  // Says which kind a file is, in messages and tests.
  std::string_view name;
  // The file name the host gives its base (compared ignoring case), which
  // settles the kind where content alone could mislead; empty for none.
  std::string_view fileName;
  // Whether the file is of this kind, under its own name or under any.
  bool (*fits)(const UserBaseHead& head, bool underOwnName);
  // The reader of the file. It may hand over to another kind's reader (a
  // user.dat to the user.tab beside it).
  std::unique_ptr<UserBaseReader> (*open)(Platform& platform, const std::filesystem::path& path,
                                          const UserBaseSettings& settings);
};

}  // namespace novra
