#pragma once

// Host user bases written by hand from their layouts, for the tests.

#include <string>
#include <vector>

#include "listings/host_user_base.h"
#include "listings/sample_user_base.h"
#include "posix/sqlite_database.h"

namespace novra::testing {

// The hosts' records from their layouts (the generator's writers).
inline std::string TabRecord(const std::string& alias, const std::string& realName,
                             const std::string& birth, const std::string& misc, int number = 1,
                             const std::string& restrictions = "") {
  return SynchronetTabRecordBytes(number, alias, realName, birth, misc, restrictions);
}

inline std::string DatRecord(const std::string& alias, const std::string& realName,
                             const std::string& birth, const std::string& misc,
                             const std::string& restrictions = "") {
  return SynchronetDatRecordBytes(alias, realName, birth, misc, restrictions);
}

struct EnigmaTestUser {
  std::string alias;
  std::string realName;
  std::string birthDate;      // empty: no property
  std::string accountStatus;  // empty: no property
};

// ENiGMA's user tables, as the host creates them, with these users.
inline void WriteEnigmaBase(const std::filesystem::path& path,
                            const std::vector<EnigmaTestUser>& users) {
  SqliteWriter db(path);
  db.Execute(kEnigmaUserSchema);
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    const std::vector<std::string_view> user = {id, users[i].alias};
    db.Execute(kEnigmaInsertUser, user);
    const std::pair<const char*, const std::string*> properties[] = {
        {"real_name", &users[i].realName},
        {"birthdate", &users[i].birthDate},
        {"account_status", &users[i].accountStatus}};
    for (const auto& [name, value] : properties) {
      if (value->empty()) continue;
      const std::vector<std::string_view> property = {id, name, *value};
      db.Execute(kEnigmaInsertProperty, property);
    }
  }
}

}  // namespace novra::testing
