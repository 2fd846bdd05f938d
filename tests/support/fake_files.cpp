#include "support/fake_files.h"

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

 private:
  const FakeFiles& files_;
  fs::path path_;
  std::unique_ptr<ReadableFile> real_;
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
  return real_.Kind(path);
}

std::optional<FileStamp> FakeFiles::Stamp(const fs::path& path) {
  std::optional<FileStamp> stamp = real_.Stamp(path);
  if (stamp && stampsSettled) stamp->settled = true;
  return stamp;
}

std::optional<std::vector<std::string>> FakeFiles::ListDirectory(const fs::path& directory) {
  ++directoryListings;
  if (FailureFor(FileOperation::ListDirectory, directory) != nullptr) return std::nullopt;
  return real_.ListDirectory(directory);
}

}  // namespace novra::testing
