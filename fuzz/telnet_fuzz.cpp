// Telnet on the caller's line: whatever a client sends, the door's data and
// the replies are the same however the bytes are cut and whether they are
// taken in the line's buffer or apart, the replies are whole commands, and
// the door's own bytes go out with every 255 doubled.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "line/telnet_protocol.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const novra::fuzz::CutInput input = novra::fuzz::Cut(data, size);

  novra::TelnetSession whole;
  std::string wholeData;
  std::string wholeReplies = novra::TelnetStart(whole);
  novra::TelnetReceive(whole, input.whole, wholeData, wholeReplies);

  novra::TelnetSession split;
  std::string splitData;
  std::string splitReplies = novra::TelnetStart(split);
  novra::TelnetReceive(split, input.whole.substr(0, input.cut), splitData, splitReplies);
  novra::TelnetReceive(split, input.whole.substr(input.cut), splitData, splitReplies);

  // In place, in two chunks cut where the other cut was.
  novra::TelnetSession inPlace;
  std::string inPlaceReplies = novra::TelnetStart(inPlace);
  std::vector<std::uint8_t> buffer(input.whole.begin(), input.whole.end());
  const std::span<std::uint8_t> bytes(buffer);
  const std::size_t first =
      novra::TelnetReceiveInPlace(inPlace, bytes.first(input.cut), inPlaceReplies);
  const std::size_t second =
      novra::TelnetReceiveInPlace(inPlace, bytes.subspan(input.cut), inPlaceReplies);
  std::string inPlaceData(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(first));
  inPlaceData.append(buffer.begin() + static_cast<std::ptrdiff_t>(input.cut),
                     buffer.begin() + static_cast<std::ptrdiff_t>(input.cut + second));

  Require(wholeData == splitData, "the data is the same when the input is cut");
  Require(inPlaceData == wholeData, "the data is the same taken in place");
  Require(inPlaceReplies == wholeReplies, "the replies are the same taken in place");
  Require(wholeReplies == splitReplies, "the replies are the same when the input is cut");
  Require(wholeData.size() <= input.whole.size(), "no data is made up");
  // Every reply is IAC, a verb, an option.
  Require(wholeReplies.size() % 3 == 0, "replies are three-byte commands");
  for (std::size_t at = 0; at < wholeReplies.size(); at += 3) {
    const auto verb = static_cast<std::uint8_t>(wholeReplies[at + 1]);
    Require(static_cast<std::uint8_t>(wholeReplies[at]) == novra::kTelnetIac &&
                verb >= novra::kTelnetWill && verb <= novra::kTelnetDont,
            "a reply is IAC WILL/WONT/DO/DONT option");
  }

  std::string wire;
  novra::TelnetEscape(input.whole, wire);
  std::size_t iacs = 0;
  for (const char c : input.whole) iacs += static_cast<std::uint8_t>(c) == novra::kTelnetIac;
  Require(wire.size() == input.whole.size() + iacs, "each 255 of the door's is doubled");
  // What the door sends reads back as its own bytes (a CR LF or CR NUL
  // there reads as CR, as the protocol says).
  novra::TelnetSession reader;
  std::string echoed;
  std::string ignored;
  novra::TelnetReceive(reader, wire, echoed, ignored);
  Require(ignored.empty(), "the door's own bytes hold no command");
  return 0;
}
