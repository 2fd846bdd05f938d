// ENiGMA's user rows: the input is the alias, the real_name, the birthdate
// and the account_status properties, each ended by a NUL (the database
// itself is SQLite's to parse). An active user gets a name the listings
// can show and an eight-byte date.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "listings/host_user_base.h"
#include "listings/user_bases/user_base_kinds.h"
#include "support/fake_platform.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::array<std::string_view, 4> fields{};
  std::string_view rest = novra::fuzz::Bytes(data + 1, size - 1);
  for (std::string_view& field : fields) {
    const std::size_t end = rest.find('\0');
    field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  novra::HostUserOptions options;
  options.name = (data[0] & 1) != 0 ? novra::UserNameChoice::RealName : novra::UserNameChoice::Alias;
  novra::HostUser user;
  novra::testing::FakeClock clock;
  if (novra::ParseEnigmaUser(fields[0], fields[1], fields[2], fields[3], options, clock, user)) {
    Require(user.name.size() <= novra::kUserNameSize, "a listed name fits the listings");
  }
  (void)novra::EnigmaBirthDate(rest, clock);
  return 0;
}
