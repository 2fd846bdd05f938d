#include "support/fake_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/ascii_case.h"

namespace novra::testing {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowInjected(const FakeFiles::Failure& failure, const fs::path& path) {
  throw DoorError(failure.code, "injected failure on " + path.string());
}

class FakeReadableFile final : public ReadableFile {
 public:
  FakeReadableFile(const FakeFiles& files, fs::path path, std::unique_ptr<ReadableFile> real)
      : files_(files), path_(std::move(path)), real_(std::move(real)) {}
  std::int64_t Size() const override { return real_->Size(); }
  std::size_t ReadAt(std::int64_t offset, std::span<char> buffer) override {
    if (const auto* failure = files_.FailureFor(FileOperation::Read, path_)) {
      ThrowInjected(*failure, path_);
    }
    return real_->ReadAt(offset, buffer);
  }
  // Under the real file's locks, as the door takes them.
  std::size_t ReadAtShared(std::int64_t offset, std::span<char> buffer) override {
    if (const auto* failure = files_.FailureFor(FileOperation::Read, path_)) {
      ThrowInjected(*failure, path_);
    }
    return real_->ReadAtShared(offset, buffer);
  }

 private:
  const FakeFiles& files_;
  fs::path path_;
  std::unique_ptr<ReadableFile> real_;
};

// A held file, read from the fake's own copy of its bytes.
class HeldReadableFile final : public ReadableFile {
 public:
  HeldReadableFile(const FakeFiles& files, fs::path path, std::string_view bytes)
      : files_(files), path_(std::move(path)), bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(std::int64_t offset, std::span<char> buffer) override {
    if (const auto* failure = files_.FailureFor(FileOperation::Read, path_)) {
      ThrowInjected(*failure, path_);
    }
    const auto from = std::min(static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)),
                               bytes_.size());
    const std::size_t count = std::min(buffer.size(), bytes_.size() - from);
    if (count != 0) std::memcpy(buffer.data(), bytes_.data() + from, count);
    return count;
  }

 private:
  const FakeFiles& files_;
  fs::path path_;
  std::string_view bytes_;
};

class FakeAppendableFile final : public AppendableFile {
 public:
  FakeAppendableFile(const FakeFiles& files, fs::path path, std::unique_ptr<AppendableFile> real)
      : files_(files), path_(std::move(path)), real_(std::move(real)) {}
  std::int64_t Size() const override { return real_->Size(); }
  void Append(std::string_view bytes) override {
    if (const auto* failure = files_.FailureFor(FileOperation::Append, path_)) {
      real_->Append(bytes.substr(0, failure->bytesBeforeFailure));
      ThrowInjected(*failure, path_);
    }
    real_->Append(bytes);
  }
  void Truncate(std::int64_t length) override {
    if (const auto* failure = files_.FailureFor(FileOperation::Truncate, path_)) {
      ThrowInjected(*failure, path_);
    }
    real_->Truncate(length);
  }

 private:
  const FakeFiles& files_;
  fs::path path_;
  std::unique_ptr<AppendableFile> real_;
};

}  // namespace

void FakeFiles::Hold(const fs::path& path, std::string bytes) {
  held_[path.lexically_normal()] = Held{std::move(bytes), ++holds_};
}

const FakeFiles::Held* FakeFiles::HeldAt(const fs::path& path) const {
  const auto found = held_.find(path.lexically_normal());
  return found == held_.end() ? nullptr : &found->second;
}

void FakeFiles::Fail(FileOperation operation, std::string name, ErrorCode code,
                     std::size_t bytesBeforeFailure) {
  failures_.push_back({operation, std::move(name), code, bytesBeforeFailure});
}

const FakeFiles::Failure* FakeFiles::FailureFor(FileOperation operation,
                                                const fs::path& path) const {
  const std::string name = path.filename().string();
  for (const Failure& failure : failures_) {
    if (failure.operation == operation && EqualIgnoringAsciiCase(failure.name, name)) {
      return &failure;
    }
  }
  return nullptr;
}

std::unique_ptr<ReadableFile> FakeFiles::OpenRead(const fs::path& path) {
  ++readOpens;
  if (const auto* failure = FailureFor(FileOperation::OpenRead, path))
    ThrowInjected(*failure, path);
  if (const Held* held = HeldAt(path)) {
    return std::make_unique<HeldReadableFile>(*this, path, held->bytes);
  }
  return std::make_unique<FakeReadableFile>(*this, path, real_.OpenRead(path));
}

std::unique_ptr<AppendableFile> FakeFiles::OpenAppend(const fs::path& path) {
  ++appendOpens;
  if (const auto* failure = FailureFor(FileOperation::OpenAppend, path)) {
    ThrowInjected(*failure, path);
  }
  return std::make_unique<FakeAppendableFile>(*this, path, real_.OpenAppend(path));
}

void FakeFiles::ReplaceWhole(const fs::path& path, std::string_view bytes) {
  ++replacements;
  if (const auto* failure = FailureFor(FileOperation::Replace, path)) {
    ThrowInjected(*failure, path);
  }
  real_.ReplaceWhole(path, bytes);
}

std::optional<FileKind> FakeFiles::Kind(const fs::path& path) {
  if (HeldAt(path) != nullptr) return FileKind::RegularFile;
  return real_.Kind(path);
}

std::optional<FileStamp> FakeFiles::Stamp(const fs::path& path) {
  if (const Held* held = HeldAt(path)) {
    // Each hold is a file of its own: no stamp of one matches another's.
    return FileStamp{.inode = held->generation,
                     .size = static_cast<std::int64_t>(held->bytes.size()),
                     .settled = stampsSettled};
  }
  std::optional<FileStamp> stamp = real_.Stamp(path);
  if (stamp && stampsSettled) stamp->settled = true;
  return stamp;
}

bool FakeFiles::CanList(const fs::path& directory) {
  if (FailureFor(FileOperation::ListDirectory, directory) != nullptr) return false;
  return real_.CanList(directory);
}

std::optional<std::vector<std::string>> FakeFiles::ListDirectory(const fs::path& directory) {
  ++directoryListings;
  if (FailureFor(FileOperation::ListDirectory, directory) != nullptr) return std::nullopt;
  std::optional<std::vector<std::string>> names = real_.ListDirectory(directory);
  fs::path listed = directory.lexically_normal();
  if (!listed.has_filename()) listed = listed.parent_path();  // "dir/"
  for (const auto& [path, held] : held_) {
    if (path.parent_path() != listed) continue;
    if (!names) names.emplace();
    const std::string name = path.filename().string();
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  }
  return names;
}

}  // namespace novra::testing
