#include "posix/sqlite_database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "errors/door_error.h"
#include "posix/system_error.h"

namespace novra {

namespace {

// The door's error code for an SQLite result.
ErrorCode ErrorCodeOf(sqlite3* db, int result) {
  switch (result & 0xFF) {
    case SQLITE_CANTOPEN: {
      const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
      return error != 0 ? ErrorCodeFromErrno(error) : ErrorCode::FileNotFound;
    }
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorCode::PermissionDenied;
    case SQLITE_NOMEM:
      return ErrorCode::OutOfMemory;
    case SQLITE_IOERR:
      return ErrorCode::DeviceIoError;
    case SQLITE_FULL:
      return ErrorCode::DiskFull;
    // Not a database, or none with the tables and columns asked for.
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
      return ErrorCode::BadFileMode;
    default:
      return ErrorCode::PathFileAccessError;
  }
}

[[noreturn]] void Fail(sqlite3* db, int result, const std::filesystem::path& path) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
  throw DoorError(ErrorCodeOf(db, result), path.string() + ": " + message);
}

struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

void Prepare(sqlite3* db, std::string_view query, std::span<const std::string_view> parameters,
             Statement& statement, const std::filesystem::path& path) {
  int result = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()),
                                  &statement.handle, nullptr);
  if (result != SQLITE_OK) Fail(db, result, path);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    result = sqlite3_bind_text(statement.handle, static_cast<int>(i + 1), parameters[i].data(),
                               static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK) Fail(db, result, path);
  }
}

// A file: URI for the path: every byte but the plain ones percent-encoded,
// so that '?', '#' and '%' in a folder's name stay part of the path.
std::string FileUri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path.string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '/' || byte == '.' ||
                       byte == '_' || byte == '-' || byte == '~';
    if (plain) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0F]);
    }
  }
  return uri;
}

// A reader of a database in write-ahead-log mode needs its -shm file, and
// creates it when it is missing (after a clean shutdown of the host). A door
// that may not write the folder cannot; with no -wal file either, nothing
// can be pending in a log, and the database is read as the file it is.
bool ReadAsImmutable(const std::filesystem::path& path) {
  // SQLite keeps its files beside the database a link points to.
  const std::filesystem::path wal = SqliteDatabases().LogPath(path);
  const std::filesystem::path folder =
      wal.has_parent_path() ? wal.parent_path() : std::filesystem::path(".");
  if (::access(folder.c_str(), W_OK) == 0) return false;
  struct stat info {};
  return ::stat(wal.c_str(), &info) != 0 && errno == ENOENT;
}

class SqliteDatabase final : public SqlDatabase {
 public:
  SqliteDatabase(const std::filesystem::path& path, std::chrono::milliseconds busyWait)
      : path_(path) {
    // A pipe in the file's place would hold the open until a writer came.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) ThrowErrno(path.string());
    if (!S_ISREG(info.st_mode))
      throw DoorError(ErrorCode::PathFileAccessError, path.string() + " is not a regular file");
    const int result =
        ReadAsImmutable(path)
            ? sqlite3_open_v2((FileUri(path) + "?immutable=1").c_str(), &db_,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                              nullptr)
            : sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                              nullptr);
    if (result != SQLITE_OK) {
      const ErrorCode code = ErrorCodeOf(db_, result);
      const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
      sqlite3_close(db_);
      throw DoorError(code, path.string() + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(busyWait.count()));
  }
  ~SqliteDatabase() override { sqlite3_close(db_); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void ForEachRow(std::string_view query, std::span<const std::string_view> parameters,
                  const std::function<void(std::span<const std::string_view>)>& visitor) override {
    Statement statement;
    Prepare(db_, query, parameters, statement, path_);
    std::vector<std::string_view> columns(
        static_cast<std::size_t>(sqlite3_column_count(statement.handle)));
    for (;;) {
      const int result = sqlite3_step(statement.handle);
      if (result == SQLITE_DONE) return;
      if (result != SQLITE_ROW) Fail(db_, result, path_);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        const auto* text =
            reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, column));
        columns[i] = text != nullptr
                         ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(
                                                      statement.handle, column)))
                         : std::string_view();
      }
      visitor(columns);
    }
  }

 private:
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<SqlDatabase> SqliteDatabases::OpenReadOnly(const std::filesystem::path& path,
                                                           std::chrono::milliseconds busyWait) {
  return std::make_unique<SqliteDatabase>(path, busyWait);
}

std::filesystem::path SqliteDatabases::LogPath(const std::filesystem::path& path) {
  std::error_code unresolved;
  std::filesystem::path log = std::filesystem::canonical(path, unresolved);
  if (unresolved) log = path;
  log += "-wal";
  return log;
}

SqliteWriter::SqliteWriter(const std::filesystem::path& path) : path_(path) {
  const int result =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
    sqlite3_close(db_);
    throw std::runtime_error("cannot create " + path.string() + ": " + message);
  }
}

SqliteWriter::~SqliteWriter() {
  sqlite3_close(db_);
}

void SqliteWriter::Execute(std::string_view statement,
                           std::span<const std::string_view> parameters) {
  if (parameters.empty()) {
    char* error = nullptr;
    const std::string text(statement);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "failed";
      sqlite3_free(error);
      throw std::runtime_error("cannot write " + path_.string() + ": " + message);
    }
    return;
  }
  Statement prepared;
  try {
    Prepare(db_, statement, parameters, prepared, path_);
  } catch (const DoorError& failure) {
    throw std::runtime_error(std::string("cannot write ") + failure.what());
  }
  if (sqlite3_step(prepared.handle) != SQLITE_DONE) {
    throw std::runtime_error("cannot write " + path_.string() + ": " + sqlite3_errmsg(db_));
  }
}

}  // namespace novra
