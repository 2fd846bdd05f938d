#pragma once

#include <string>
#include <vector>

#include "tools/sample_user_base.h"

namespace novra::testing {

struct TestUser {
  std::string name;
  std::string birthDate;
};

inline std::string UserBase(const std::vector<TestUser>& users) {
  std::string bytes;
  for (const auto& user : users) bytes += UserRecordBytes(user.name, user.birthDate);
  return bytes;
}

// Users U001, U002, ... born in the month, with days that keep the file
// order when sorted (five to a day).
inline std::vector<TestUser> NumberedUsers(int count, const std::string& month = "12") {
  std::vector<TestUser> users;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    char date[16];
    std::snprintf(name, sizeof name, "U%03d", i);
    std::snprintf(date, sizeof date, "%s-%02d-70", month.c_str(), (i - 1) / 5 % 31 + 1);
    users.push_back({name, date});
  }
  return users;
}

inline std::size_t CountOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace novra::testing
