#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "line/black_background.h"
#include "line/caller_charset.h"
#include "line/caller_keys.h"
#include "platform/line_provider.h"

namespace novra {

// What a send does once the carrier is lost: keep trying within its bounded
// waits, or drop the rest at once.
enum class CarrierPolicy { KeepSending = 0, DropWhenLost = 1 };

// The comm port as the door services see it: the opened line, which it
// owns, and what the services keep of it between calls: the carrier policy,
// the caller's character set both ways, and the terminal's cursor report
// being taken out of the caller's bytes.
struct CommPort {
  LineProvider* provider = nullptr;
  std::unique_ptr<CommLine> line;
  bool open = false;        // a CommOpen with a nonzero port ran
  bool openFailed = false;  // ... but the device could not be opened
  CarrierPolicy carrierPolicy = CarrierPolicy::KeepSending;

  // The caller's character set: the door's bytes and the caller's keys are
  // code page 437, the line may carry UTF-8.
  LineCharset charset = LineCharset::Cp437;
  std::string sendBuffer;  // the text in the line's character set
  // A UTF-8 line is a modern terminal, whose own background may be light.
  BlackBackgroundState blackBackground;
  bool closingResetSent = false;  // the reset that ends the call, once a line
  std::string glyphBuffer;
  // Received bytes past the report filter, not yet decoded; and the next
  // byte for the door, decoded.
  std::string received;
  std::size_t receivedStart = 0;
  Utf8Decoder utf8;
  std::optional<std::uint8_t> nextByte;
  // A cursor position report asked of the terminal: while the door waits
  // for it, it is taken out of what the caller sends and a begun one waits
  // for the rest.
  bool reportExpected = false;
  CursorReportFilter reportFilter;
  std::optional<CursorPosition> cursorReport;
  // The caller's keys, decoded from the door's bytes by the door's input;
  // a report that comes after the wait is taken out there.
  CallerKeyDecoder keyDecoder;
  std::deque<std::string> keys;
};

void CommOpen(CommPort& comm, int port, int& irq, int dataBits, int parity, int stopBits,
              std::int32_t baud, int handshake, bool inheritedLine);
void CommSetCarrierMode(CommPort& comm, CarrierPolicy policy);
void CommSendText(CommPort& comm, std::string_view text);
// The reset that ends the call, once: the caller's terminal gets its own
// colours back, so a UTF-8 line sends it without the screens' black
// background. It goes out at once, ahead of a hang-up or a close.
void CommSendClosingReset(CommPort& comm, std::string_view reset);
// Sends what CommSendText gathered; done before every wait.
void CommFlush(CommPort& comm);
bool CommDataWaiting(CommPort& comm);
int CommReadChar(CommPort& comm);
bool CommCarrierLost(CommPort& comm);
void CommSetDtr(CommPort& comm, int on);
void CommPurgeInput(CommPort& comm);
void CommClose(CommPort& comm);

// What the line carries from now on; the door's texts stay code page 437.
void CommSetCharset(CommPort& comm, LineCharset charset);
// Sends the request and starts taking the terminal's answer out of the
// caller's bytes; a report begun is held until it is complete.
void CommRequestCursorReport(CommPort& comm, std::string_view request);
// The answer, once it has come; reads what the line has.
std::optional<CursorPosition> CommPollCursorReport(CommPort& comm);
// Asks the caller's end for a mark it answers once it has taken everything
// sent before (on a telnet line); false when the line has none.
bool CommRequestSyncMark(CommPort& comm);
// True once the caller's end has answered the mark.
bool CommSyncMarkAnswered(CommPort& comm);
// The wait for the answer is over: a late answer is still taken out, by the
// key decoder, which holds a begun one back only briefly.
void CommStopHoldingReport(CommPort& comm);

}  // namespace novra
