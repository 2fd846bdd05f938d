#include "posix/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// SQLite, run as root, gives a -wal or -shm it opens the database's owner,
// and an empty one the database's mode, even when it only reads them. The
// door's SQLite changes neither.
int KeepTheOwner(int, uid_t, gid_t) {
  return 0;
}
int KeepTheMode(int, mode_t) {
  return 0;
}

// SQLite's own unix VFS, but every file named after the host's database is
// opened read-only: SQLite itself opens the -wal for writing, and creates
// it, even for a read-only connection. A missing -wal then cannot be opened
// rather than being made, owned by the door's user, in the host's folder.
sqlite3_vfs* HostFilesReadOnlyVfs() {
  static sqlite3_vfs* const base = [] {
    sqlite3_vfs* unixVfs = sqlite3_vfs_find("unix");
    const bool kept =
        unixVfs != nullptr &&
        unixVfs->xSetSystemCall(unixVfs, "fchown",
                                reinterpret_cast<sqlite3_syscall_ptr>(&KeepTheOwner)) ==
            SQLITE_OK &&
        unixVfs->xSetSystemCall(unixVfs, "fchmod",
                                reinterpret_cast<sqlite3_syscall_ptr>(&KeepTheMode)) == SQLITE_OK;
    return kept ? unixVfs : nullptr;
  }();
  if (base == nullptr) return nullptr;
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs copy = *base;
    copy.zName = "novra-read-only";
    copy.xOpen = [](sqlite3_vfs* self, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* outFlags) {
      constexpr int kHostsFiles = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL;
      if ((flags & kHostsFiles) != 0) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
      }
      return base->xOpen(self, name, file, flags, outFlags);
    };
    return copy;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  return registered == SQLITE_OK ? &vfs : nullptr;
}

// SQLite's SHARED lock on a database file: a read lock of these bytes. While
// a reader holds it no connection may take the EXCLUSIVE lock, so none can
// write the file from a rollback journal, leave write-ahead-log mode, or
// checkpoint and delete the -wal when it closes.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

// Byte 18 of the header: 2 in write-ahead-log mode.
constexpr off_t kReadVersionOffset = 18;

// The database file, open and read-locked as SQLite's readers lock it, for
// as long as the door reads it without SQLite's own locks. An open file
// description's lock: SQLite closing its own descriptor of the file does
// not release it.
class SharedLock {
 public:
  SharedLock(const std::filesystem::path& path, std::chrono::milliseconds busyWait) {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowErrno(path.string());
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharedFirst;
    lock.l_len = kSharedSize;
    const auto until = std::chrono::steady_clock::now() + busyWait;
    while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      if ((errno != EAGAIN && errno != EACCES && errno != EINTR) ||
          std::chrono::steady_clock::now() >= until) {
        ::close(fd_);
        throw DoorError(ErrorCode::PermissionDenied,
                        path.string() + ": database is locked by a writer");
      }
      ::usleep(5000);
    }
  }
  ~SharedLock() { ::close(fd_); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

  // In write-ahead-log mode by its header.
  bool InWalMode() const {
    unsigned char version = 0;
    return ::pread(fd_, &version, 1, kReadVersionOffset) == 1 && version == 2;
  }

 private:
  int fd_ = -1;
};

bool Exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// How a database is opened; no way of them creates a file, opens one of the
// host's for writing, or changes an owner or a mode.
// - Its -wal is there (the host is running, or stopped without a clean
//   shutdown): SQLite reads it, the -wal and the -shm read-only
//   (readonly_shm), through the host's own shared index while the host runs,
//   or from a copy it makes in the door's memory when no writer keeps the
//   index. A -wal without its -shm cannot be read.
// - In write-ahead-log mode without a -wal (after a clean shutdown): nothing
//   is pending in a log, and the file is read as it is (immutable), under
//   the SHARED lock. A host that opened it meanwhile would have made a -wal
//   first, and under that lock could not delete it again: a query after
//   which the -wal is still missing read the file as no one changed it.
// - In rollback-journal mode: SQLite's reader, which creates nothing.
enum class OpenMode { kThroughTheLog, kImmutable, kRollback };

class SqliteDatabase final : public SqlDatabase {
 public:
  SqliteDatabase(const std::filesystem::path& path, std::chrono::milliseconds busyWait)
      : path_(path), log_(SqliteDatabases().LogPath(path)) {
    // A pipe in the file's place would hold the open until a writer came.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) ThrowErrno(path.string());
    if (!S_ISREG(info.st_mode))
      throw DoorError(ErrorCode::PathFileAccessError, path.string() + " is not a regular file");
    sqlite3_vfs* const vfs = HostFilesReadOnlyVfs();
    if (vfs == nullptr)
      throw DoorError(ErrorCode::OutOfMemory, path.string() + ": SQLite's files layer");
    std::string uri = FileUri(path);
    if (!Exists(log_)) {
      auto lock = std::make_unique<SharedLock>(path, busyWait);
      if (lock->InWalMode() && !Exists(log_)) {
        lock_ = std::move(lock);
        uri += "?immutable=1";
      }
    }
    if (lock_ == nullptr) {
      if (!Exists(log_)) {
        uri += "?mode=ro";
      } else if (Exists(log_.string().substr(0, log_.string().size() - 3) + "shm")) {
        uri += "?mode=ro&readonly_shm=1";
      } else {
        throw DoorError(ErrorCode::FileNotFound,
                        log_.string() + " is there without its -shm: the host's shared index "
                                        "is missing (start and stop the host once)");
      }
    }
    const int result = sqlite3_open_v2(
        uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, vfs->zName);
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
      if (result == SQLITE_DONE) break;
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
    if (lock_ != nullptr && Exists(log_)) {
      throw DoorError(ErrorCode::PermissionDenied,
                      path_.string() + ": the host opened the database while it was read");
    }
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path log_;
  // Held, in the immutable way only, until after SQLite has let go of the file.
  std::unique_ptr<SharedLock> lock_;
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
