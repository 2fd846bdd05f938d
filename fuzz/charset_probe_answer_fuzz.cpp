// The caller's answer to the character-set probe, picked out of whatever
// else the caller sends: each byte either passes on as a key, once and in
// order, or belongs to a report that is swallowed; and the set it tells is
// one of the two. The sysop's NOVRA_CHARSET text is read too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "line/caller_charset.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received = novra::fuzz::Bytes(data, size);
  novra::CursorReportFilter filter;
  std::string passed;
  bool reported = false;
  for (const char c : received) {
    const std::size_t passedBefore = passed.size();
    const std::optional<novra::CursorPosition> report =
        novra::FilterCursorReport(filter, static_cast<std::uint8_t>(c), passed);
    Require(passed.size() >= passedBefore, "passed bytes are never taken back");
    if (report) {
      Require(report->row >= 0 && report->column >= 0, "a report's numbers are not negative");
      const novra::LineCharset set = novra::CharsetFromProbeColumn(report->column);
      Require(set == novra::LineCharset::Utf8 || set == novra::LineCharset::Cp437,
              "the probe tells one of the two sets");
      reported = true;
    }
  }
  novra::ReleaseCursorReport(filter, passed);
  Require(filter.held.empty(), "a released filter holds nothing");
  // What passes is the received bytes in order, less the reports.
  std::size_t next = 0;
  for (const char c : passed) {
    next = received.find(c, next);
    Require(next != std::string_view::npos, "passed bytes come from the caller, in order");
    ++next;
  }
  if (!reported) Require(passed == received, "without a whole report every byte passes");

  (void)novra::ParseCharsetChoice(received);
  return 0;
}
