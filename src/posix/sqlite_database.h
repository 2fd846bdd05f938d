#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "platform/sql_database.h"

struct sqlite3;

namespace novra {

// SQLite through Debian's libsqlite3.
class SqliteDatabases final : public SqlDatabases {
 public:
  std::unique_ptr<SqlDatabase> OpenReadOnly(const std::filesystem::path& path,
                                            std::chrono::milliseconds busyWait) override;
  std::filesystem::path LogPath(const std::filesystem::path& path) override;
};

// A database opened for writing, created when missing: for the sample
// generator and the tests, never for the door. Failures throw
// std::runtime_error naming the file.
class SqliteWriter {
 public:
  explicit SqliteWriter(const std::filesystem::path& path);
  ~SqliteWriter();
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  // One statement, or several without parameters.
  void Execute(std::string_view statement, std::span<const std::string_view> parameters = {});

 private:
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

}  // namespace novra
