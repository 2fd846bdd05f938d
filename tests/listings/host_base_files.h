#pragma once

// Host user bases written by hand from their layouts, for the tests.

#include <string>
#include <vector>

#include "listings/host_user_base.h"
#include "posix/sqlite_database.h"

namespace novra::testing {

// A user.tab line: the fields joined by tabs, padded with tabs to 999 bytes
// and ended by a line feed, as the host writes it.
inline std::string TabRecord(const std::string& alias, const std::string& realName,
                             const std::string& birth, const std::string& misc, int number = 1) {
  std::string fields[17] = {std::to_string(number), alias, realName};
  fields[12] = birth;
  fields[16] = misc;
  std::string line;
  for (const auto& field : fields) line += field + "\t";
  line.resize(kSynchronetTabRecordSize - 1, '\t');
  return line + "\n";
}

// A user.dat record: ETX everywhere, the line end after the handle, and the
// fields the door reads.
inline std::string DatRecord(const std::string& alias, const std::string& realName,
                             const std::string& birth, const std::string& misc) {
  std::string record(kSynchronetDatRecordSize, '\x03');
  record.replace(58, 2, "\r\n");
  record.replace(0, alias.size(), alias);
  record.replace(25, realName.size(), realName);
  record.replace(338, birth.size(), birth);
  record.replace(538, misc.size(), misc);
  return record;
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
  db.Execute(
      "CREATE TABLE IF NOT EXISTS user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, "
      "UNIQUE(user_name));"
      "CREATE TABLE IF NOT EXISTS user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT "
      "NULL, prop_value VARCHAR, UNIQUE(user_id, prop_name), FOREIGN KEY(user_id) REFERENCES "
      "user(id) ON DELETE CASCADE);");
  for (std::size_t i = 0; i < users.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    const std::vector<std::string_view> user = {id, users[i].alias};
    db.Execute("INSERT INTO user (id, user_name) VALUES (?1, ?2);", user);
    const std::pair<const char*, const std::string*> properties[] = {
        {"real_name", &users[i].realName},
        {"birthdate", &users[i].birthDate},
        {"account_status", &users[i].accountStatus}};
    for (const auto& [name, value] : properties) {
      if (value->empty()) continue;
      const std::vector<std::string_view> property = {id, name, *value};
      db.Execute("INSERT INTO user_property (user_id, prop_name, prop_value) VALUES (?1, ?2, ?3);",
                 property);
    }
  }
}

}  // namespace novra::testing
