#pragma once

// Host user bases written by hand from their layouts, for the tests.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listings/host_user_base.h"
#include "listings/listing_test_support.h"
#include "posix/sqlite_database.h"
#include "support/door_harness.h"
#include "tools/sample_user_base.h"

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

// ENiGMA's user tables, as the host creates them, with these users.
inline void WriteEnigmaBase(const std::filesystem::path& path,
                            const std::vector<EnigmaUserRow>& users) {
  SqliteWriter db(path);
  std::size_t next = 0;
  WriteEnigmaUsers(
      [&db](std::string_view statement, std::span<const std::string_view> parameters) {
        db.Execute(statement, parameters);
      },
      [&](EnigmaUserRow& row) {
        if (next == users.size()) return false;
        row = users[next++];
        return true;
      });
}

enum class HostKind { SynchronetTab, SynchronetDat, Enigma, Wwiv, Mystic };

inline const char* HostKindName(HostKind kind) {
  switch (kind) {
    case HostKind::SynchronetTab:
      return "user_tab";
    case HostKind::SynchronetDat:
      return "user_dat";
    case HostKind::Enigma:
      return "enigma";
    case HostKind::Wwiv:
      return "wwiv";
    case HostKind::Mystic:
      return "mystic";
  }
  return "";
}

inline std::string Part(const TestUser& user, int k) {
  return user.birthDate.substr(static_cast<std::size_t>(k) * 3, 2);
}

inline int PartNumber(const TestUser& user, int k) {
  return std::stoi(Part(user, k));
}

// Writes the users in the host's own form, with a deleted and an inactive
// user born in December after every second one (Synchronet: a guest and a
// QWK network node too; Mystic, which has no inactive flag: a deleted one),
// and names the file in NOVRA_USER_BASE. The host's zone is six hours west
// of UTC.
inline void WriteHostBase(DoorHarness& h, HostKind kind, const std::vector<TestUser>& users) {
  h.fake.clock.utcOffsetMinutes = -360;
  std::string file;
  switch (kind) {
    case HostKind::SynchronetTab: {
      std::string bytes;
      int number = 0;
      for (std::size_t i = 0; i < users.size(); ++i) {
        const TestUser& u = users[i];
        // The current form, and now and then the older one.
        const std::string birth = i % 3 == 1 ? Part(u, 0) + "/" + Part(u, 1) + "/" + Part(u, 2)
                                             : "19" + Part(u, 2) + Part(u, 0) + Part(u, 1);
        bytes += TabRecord(u.name, "Real " + u.name, birth, i % 2 ? "8a0" : "0", ++number);
        if (i % 2 == 1) {
          bytes += TabRecord("Gone Dec", "", "19701205", "1", ++number);
          bytes += TabRecord("Idle Dec", "", "19701206", "40", ++number);
          bytes += TabRecord("Guest Dec", "", "19701207", "0", ++number, "G");
          bytes += TabRecord("Node Dec", "", "19701208", "0", ++number, "AQ");
        }
      }
      file = "data/user/user.tab";
      h.dir.Write(file, bytes);
      break;
    }
    case HostKind::SynchronetDat: {
      std::string bytes;
      for (std::size_t i = 0; i < users.size(); ++i) {
        const TestUser& u = users[i];
        bytes += DatRecord(u.name, "Real " + u.name,
                           Part(u, 0) + "/" + Part(u, 1) + "/" + Part(u, 2), "00000000");
        if (i % 2 == 1) {
          bytes += DatRecord("Gone Dec", "", "12/05/70", "00000001");
          bytes += DatRecord("Idle Dec", "", "12/06/70", "00000040");
          bytes += DatRecord("Guest Dec", "", "12/07/70", "00000000", "00000040");
          bytes += DatRecord("Node Dec", "", "12/08/70", "00000000", "00010001");
        }
      }
      file = "data/user/user.dat";
      h.dir.Write(file, bytes);
      break;
    }
    case HostKind::Enigma: {
      std::vector<EnigmaUserRow> rows;
      for (std::size_t i = 0; i < users.size(); ++i) {
        const TestUser& u = users[i];
        const std::string day = "19" + Part(u, 2) + "-" + Part(u, 0) + "-" + Part(u, 1);
        // Newer entries carry the host's offset, older ones are in UTC.
        const std::string birth = i % 3 == 1 ? day + "T06:00:00.000Z" : day + "T00:00:00.000-06:00";
        rows.push_back({u.name, "Real " + u.name, birth, "2"});
        if (i % 2 == 1) {
          rows.push_back(
              {"Gone Dec " + std::to_string(i), "", "1970-12-05T00:00:00.000-06:00", "0"});
          rows.push_back(
              {"Idle Dec " + std::to_string(i), "", "1970-12-06T00:00:00.000-06:00", "1"});
        }
      }
      file = "db/user.sqlite3";
      std::filesystem::create_directories(h.dir.Path() / "db");
      WriteEnigmaBase(h.dir.Path() / file, rows);
      break;
    }
    case HostKind::Wwiv: {
      // Record 0 is unused; the host would keep the handles in upper case.
      std::string bytes(kWwivRecordSize, '\0');
      for (std::size_t i = 0; i < users.size(); ++i) {
        const TestUser& u = users[i];
        bytes += WwivRecordBytes(u.name, "Real " + u.name, 1900 + PartNumber(u, 2),
                                 PartNumber(u, 0), PartNumber(u, 1), i % 2 ? 0x04 : 0);
        if (i % 2 == 1) {
          bytes += WwivRecordBytes("GONE DEC", "", 1970, 12, 5, kWwivDeleted);
          bytes += WwivRecordBytes("IDLE DEC", "", 1970, 12, 6, kWwivInactive);
        }
      }
      // A last record cut short is skipped, as the host skips it.
      bytes += WwivRecordBytes("CUT DEC", "", 1970, 12, 7, 0).substr(0, 700);
      file = "bbs/data/user.lst";
      h.dir.Write(file, bytes);
      break;
    }
    case HostKind::Mystic: {
      std::string bytes;
      for (std::size_t i = 0; i < users.size(); ++i) {
        const TestUser& u = users[i];
        const std::int64_t birthday =
            JulianDayNumber(1900 + PartNumber(u, 2), PartNumber(u, 0), PartNumber(u, 1));
        // Locked-out users are still users.
        bytes += MysticRecordBytes(u.name, "Real " + u.name, birthday, i % 3 == 2 ? 0x01 : 0);
        if (i % 2 == 1) {
          bytes += MysticRecordBytes("Gone Dec", "", JulianDayNumber(1970, 12, 5), kMysticDeleted);
        }
      }
      bytes += MysticRecordBytes("Cut Dec", "", JulianDayNumber(1970, 12, 7), 0).substr(0, 900);
      file = "mystic/data/users.dat";
      h.dir.Write(file, bytes);
      break;
    }
  }
  h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / file).string());
}

}  // namespace novra::testing
