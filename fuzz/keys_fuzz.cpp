// Both keyboards on any bytes at any pace: the sysop's keyboard decoder, the
// caller's key decoder and the probe's wait for the caller's cursor report,
// all over the one recognizer. The first byte picks the side (its low two
// bits: 0 or 3 the sysop, 1 the caller, 2 the probe's wait) and, for the
// caller, whether a cursor report is owed (bit 2). Then come pairs of a gap
// since the byte before (the sysop: milliseconds; the caller: ticks, modulo
// 40) and a byte; the probe's wait has no clock and takes the rest as bytes.
//
// Each side: it never holds more than a bounded begun sequence; what it has
// settled is never due again at once (a wait would spin) and nothing stays
// unfinished for ever; the same bytes with short gaps give the same keys as
// all at once. The sysop's keys are a byte or NUL + scan code. The caller's
// keys are one byte each, the bytes in order, with at most the one report
// owed taken out: outside an owed report every byte is a key unchanged.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard_decoder.h"
#include "fuzz_support.h"
#include "line/caller_charset.h"
#include "line/caller_keys.h"
#include "text/key_recognizer.h"

using novra::fuzz::Require;

namespace {

// A begun sequence never holds more than an answer's bound and its
// introducer and terminator.
constexpr std::size_t kHeldBound = novra::kAnswerMaxBytes + 4;

struct Arrival {
  std::int64_t gap;
  std::uint8_t byte;
};

std::vector<Arrival> Arrivals(const std::uint8_t* data, std::size_t size, int gapModulo) {
  std::vector<Arrival> arrivals;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    arrivals.push_back({gapModulo > 0 ? data[i] % gapModulo : data[i], data[i + 1]});
  }
  return arrivals;
}

// The gaps cut short so that no wait of the side runs out between two bytes.
std::vector<Arrival> Hurried(std::vector<Arrival> arrivals, std::int64_t longestShortGap) {
  for (Arrival& arrival : arrivals) arrival.gap %= longestShortGap + 1;
  return arrivals;
}

std::vector<std::string> SysopKeys(const std::vector<Arrival>& arrivals) {
  novra::KeyDecoder decoder;
  std::deque<novra::Key> keys;
  std::int64_t nowMs = 1000;
  for (const Arrival& arrival : arrivals) {
    nowMs += arrival.gap;
    novra::DecodeKeyTimeout(decoder, nowMs, keys);
    Require(novra::DecodeKeyTimeoutDueMs(decoder, nowMs) != 0,
            "a settled decoder is not due again at once");
    novra::DecodeKeyByte(decoder, arrival.byte, nowMs, keys);
    Require(novra::DecodeKeyTimeoutDueMs(decoder, nowMs) >= -1, "a due time is -1 or ahead");
    Require(decoder.sequence.held.size() <= kHeldBound, "what is held stays bounded");
  }
  novra::DecodeKeyTimeout(decoder, nowMs + 3'600'000, keys);
  Require(novra::DecodeKeyTimeoutDueMs(decoder, nowMs + 3'600'000) == -1,
          "nothing is unfinished an hour after the last byte");
  std::vector<std::string> texts;
  for (const novra::Key key : keys) {
    texts.push_back(novra::KeyText(key));
    const std::string& text = texts.back();
    Require(text.size() == 1 || (text.size() == 2 && text[0] == '\0'),
            "a key is one byte or NUL + scan code");
  }
  return texts;
}

bool Digits(std::string_view text, std::size_t& at, std::size_t least) {
  std::size_t count = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < 4) {
    ++at;
    ++count;
  }
  return count >= least;
}

// ESC [ row ; column R, as the caller's side takes it.
bool IsCursorReport(std::string_view text) {
  if (text.size() < 4 || text.substr(0, 2) != "\x1b[") return false;
  std::size_t at = 2;
  if (!Digits(text, at, 0) || at >= text.size() || text[at++] != ';') return false;
  return Digits(text, at, 1) && at + 1 == text.size() && text[at] == 'R';
}

bool IsInputLessOneReport(std::string_view input, std::string_view keys) {
  if (keys.size() > input.size()) return false;
  const std::size_t cut = input.size() - keys.size();
  for (std::size_t k = 0; k <= keys.size(); ++k) {
    if (input.substr(0, k) != keys.substr(0, k)) return false;
    if (input.substr(k + cut) == keys.substr(k) && IsCursorReport(input.substr(k, cut))) {
      return true;
    }
  }
  return false;
}

std::string CallerKeys(const std::vector<Arrival>& arrivals, bool owed) {
  novra::CallerKeyDecoder decoder;
  decoder.reportExpected = owed;
  std::deque<std::string> keys;
  std::string input;
  std::uint32_t nowTick = 100;
  for (const Arrival& arrival : arrivals) {
    nowTick += static_cast<std::uint32_t>(arrival.gap);
    novra::SettleCallerKeys(decoder, nowTick, keys);
    Require(novra::CallerKeyDueTicks(decoder, nowTick) != 0,
            "a settled decoder is not due again at once");
    novra::DecodeCallerByte(decoder, arrival.byte, nowTick, keys);
    input.push_back(static_cast<char>(arrival.byte));
    Require(novra::CallerKeyDueTicks(decoder, nowTick) >= -1, "a due time is -1 or ahead");
    Require(decoder.report.recognizer.held.size() <= kHeldBound, "what is held stays bounded");
  }
  const bool owedAtEnd = decoder.reportExpected;
  novra::SettleCallerKeys(decoder, nowTick + 1000, keys);
  Require(novra::CallerKeyDueTicks(decoder, nowTick + 1000) == -1,
          "nothing is held long after the last byte");
  std::string typed;
  for (const std::string& key : keys) {
    Require(key.size() == 1, "a key is one byte");
    typed += key;
  }
  if (owedAtEnd || !owed) {
    Require(typed == input, "every byte is a key when no report was taken");
  } else {
    Require(IsInputLessOneReport(input, typed), "only the one report owed is taken out");
  }
  return typed;
}

// The probe's wait: each byte either passes on, once and in order, or
// belongs to a report that is swallowed; the set it tells is one of the two.
void ProbeWait(std::string_view received) {
  novra::CursorReportFilter filter;
  std::string passed;
  bool reported = false;
  for (const char c : received) {
    const std::size_t passedBefore = passed.size();
    const std::optional<novra::CursorPosition> report =
        novra::FilterCursorReport(filter, static_cast<std::uint8_t>(c), passed);
    Require(passed.size() >= passedBefore, "passed bytes are never taken back");
    Require(filter.recognizer.held.size() <= kHeldBound, "what is held stays bounded");
    if (report) {
      Require(report->row >= 0 && report->column >= 0, "a report's numbers are not negative");
      const novra::LineCharset set = novra::CharsetFromProbeColumn(report->column);
      Require(set == novra::LineCharset::Utf8 || set == novra::LineCharset::Cp437,
              "the probe tells one of the two sets");
      reported = true;
    }
  }
  novra::ReleaseCursorReport(filter, passed);
  Require(!novra::SequenceBegun(filter.recognizer), "a released filter holds nothing");
  std::size_t next = 0;
  for (const char c : passed) {
    next = received.find(c, next);
    Require(next != std::string_view::npos, "passed bytes come from the caller, in order");
    ++next;
  }
  if (!reported) Require(passed == received, "without a whole report every byte passes");
  // The sysop's NOVRA_CHARSET text is read from any bytes too.
  (void)novra::ParseCharsetChoice(received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int side = data[0] & 3;
  const bool owed = (data[0] & 4) != 0;
  if (side == 2) {
    ProbeWait(novra::fuzz::Bytes(data + 1, size - 1));
  } else if (side == 1) {
    constexpr int kCallerGapModulo = 40;
    const std::vector<Arrival> arrivals = Arrivals(data, size, kCallerGapModulo);
    // One tick (55 ms) is short of the caller's escape time.
    Require(CallerKeys(Hurried(arrivals, 1), owed) == CallerKeys(Hurried(arrivals, 0), owed),
            "short gaps give the caller's keys of the bytes all at once");
    CallerKeys(arrivals, owed);
  } else {
    const std::vector<Arrival> arrivals = Arrivals(data, size, 0);
    Require(SysopKeys(Hurried(arrivals, novra::kEscapeTimeMs)) == SysopKeys(Hurried(arrivals, 0)),
            "short gaps give the sysop's keys of the bytes all at once");
    SysopKeys(arrivals);
  }
  return 0;
}
