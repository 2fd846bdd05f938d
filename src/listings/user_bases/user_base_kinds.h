#pragma once

// The kinds of user base the door reads, each defined in its own file, and
// the finding of the one a run reads.

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "listings/user_bases/user_base_reader.h"
#include "platform/sql_database.h"

namespace novra {

class Files;

// Every kind, in the order recognition tries them.
std::span<const UserBaseKind* const> UserBaseKinds();

// The kind of a file from its name and its first bytes (at most
// kUserBaseHeadSize): first a kind whose own name the file bears and whose
// content it fits, else the first kind its content fits; nothing when none.
// A file named SUSERS.BBS is one unless it is an SQLite database. An empty
// file is an empty base of the kind its name says, SUSERS.BBS when its name
// says none.
const UserBaseKind* RecognizeUserBase(std::string_view fileName, std::string_view head,
                                      std::int64_t length);

// The kind of the file at `path`; 54 when it is of none, and the files
// service's error when it cannot be read.
const UserBaseKind& RecognizedUserBase(Files& files, const std::filesystem::path& path);

// The reader of the base a run reads: SUSERS.BBS in the working directory
// without NOVRA_USER_BASE, else the file it names (an absolute path, or one
// below the working directory). A file that cannot be read, or is of no
// known kind (54), and a setting the door does not know (5) throw their
// DoorError.
std::unique_ptr<UserBaseReader> FindUserBaseReader(Platform& platform);

// The readers' pieces that the tests check on their own.

// SUSERS.BBS in the working directory, or the file at `path`.
std::unique_ptr<UserBaseReader> OpenSusersReader(Platform& platform,
                                                 const std::filesystem::path& path);

// Fills `user` from one record; false when the user is not one to list
// (deleted, inactive, a guest or a network node) and is then not counted.
bool ParseSynchronetTabRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user);
bool ParseSynchronetDatRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user);
// The same in two steps, as a pass makes them: whether the user is listed,
// with the birth date; then the name, for the users a screen shows.
bool ParseSynchronetTabListing(std::string_view record, const HostUserOptions& options,
                               HostUser& user);
void StoreSynchronetTabName(std::string_view record, const HostUserOptions& options,
                            HostUser& user);
bool ParseSynchronetDatListing(std::string_view record, const HostUserOptions& options,
                               HostUser& user);
void StoreSynchronetDatName(std::string_view record, const HostUserOptions& options,
                            HostUser& user);

bool ParseWwivRecord(std::string_view record, const HostUserOptions& options, HostUser& user);
bool ParseMysticRecord(std::string_view record, const HostUserOptions& options, HostUser& user);
bool ParseMysticListing(std::string_view record, const HostUserOptions& options, HostUser& user);
void StoreMysticName(std::string_view record, const HostUserOptions& options, HostUser& user);

// ENiGMA's user row: the alias, then the real_name, birthdate and
// account_status properties (empty when missing). False unless active.
bool ParseEnigmaUser(std::string_view alias, std::string_view realName, std::string_view birthDate,
                     std::string_view accountStatus, const HostUserOptions& options, Clock& clock,
                     HostUser& user);

// One pass over an open ENiGMA database. Whose stored rows keep no step
// with its users, it gathers them `windowIds` ids at a time
// (kEnigmaWindowIds for a door).
inline constexpr std::size_t kEnigmaWindowIds = 128 * 1024;
std::int64_t ForEachEnigmaBlock(SqlDatabase& database, const HostUserOptions& options,
                                Clock& clock, std::size_t windowIds,
                                const UserBlockVisitor& visitor);
// A birth date in 16 bits, as a pass keeps it, and back; 0 for none.
std::uint16_t PackedBirthDate(const BirthDateText& date);
BirthDateText UnpackedBirthDate(std::uint16_t packed);

}  // namespace novra
