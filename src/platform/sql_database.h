#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace novra {

// A database of a host (ENiGMA keeps its users in SQLite), opened for
// reading only. Failures throw a DoorError with the door's error code: 53 no
// such file, 70 no access or still locked by a writer after the wait, 54 not
// a database or not the tables asked for, 57 a read error.
class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  // Runs one query in one read transaction, its parameters bound as texts
  // (never spliced into the query), and hands each row's columns to the
  // visitor as texts; a NULL is empty.
  virtual void ForEachRow(
      std::string_view query, std::span<const std::string_view> parameters,
      const std::function<void(std::span<const std::string_view>)>& visitor) = 0;
};

class SqlDatabases {
 public:
  virtual ~SqlDatabases() = default;
  // Opens an existing database read-only. A writer's lock is waited for at
  // most `busyWait`; a database in write-ahead-log mode is read as its last
  // commit left it, without waiting for its writer.
  virtual std::unique_ptr<SqlDatabase> OpenReadOnly(const std::filesystem::path& path,
                                                    std::chrono::milliseconds busyWait) = 0;
  // The write-ahead log SQLite keeps for a database: beside the file the
  // path names once every link on the way is followed.
  virtual std::filesystem::path LogPath(const std::filesystem::path& path) = 0;
};

}  // namespace novra
