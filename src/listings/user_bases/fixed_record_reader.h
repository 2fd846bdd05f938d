#pragma once

// The pass shared by the kinds whose files are packed records of one size.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "listings/user_bases/user_base_reader.h"

namespace novra {

class Files;

struct FixedRecordLayout {
  std::size_t recordSize = 0;
  // Records at the start that hold no user (WWIV's record 0).
  std::int64_t unusedRecords = 0;
  // Whether the host's writers lock the records they write, so that a pass
  // reads them under shared locks.
  bool lockedRecords = false;
  // Fills the user from one whole record; false for one not listed.
  bool (*parse)(std::string_view record, const HostUserOptions& options, HostUser& user) = nullptr;
  // When set, parse leaves the name alone and this makes it, only for the
  // records whose view a consumer asks for.
  void (*name)(std::string_view record, const HostUserOptions& options, HostUser& user) = nullptr;
};

class FixedRecordReader : public UserBaseReader {
 public:
  FixedRecordReader(Files& files, std::filesystem::path path, const FixedRecordLayout& layout,
                    const HostUserOptions& options)
      : files_(files), path_(std::move(path)), layout_(layout), options_(options) {}

  std::int64_t ForEachBlock(const UserBlockVisitor& visitor) override;
  std::optional<std::int64_t> CountWithoutPass() override;
  UserBaseStamp Stamp() override;

 private:
  std::int64_t RecordsOfSize(std::int64_t size) const;

  Files& files_;
  std::filesystem::path path_;
  FixedRecordLayout layout_;
  HostUserOptions options_;
  // Records the latest pass left out; nothing before the first pass.
  std::optional<std::int64_t> gone_;
};

}  // namespace novra
