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
#include "line/telnet_protocol.h"
#include "platform/line_provider.h"

namespace novra {

// What a send does once the carrier is lost: keep trying within its bounded
// waits, or drop the rest at once.
enum class CarrierPolicy { KeepSending = 0, DropWhenLost = 1 };

// The comm port as the door services see it: the opened line, which it
// owns, and what the services keep of it between calls: the carrier policy,
// telnet's framing, the caller's character set both ways, and the
// terminal's cursor report being taken out of the caller's bytes.
//
// A caller's bytes go one way, each stage working on the inbox the line
// reads into: telnet (in place, as they arrive), the filter of the door's
// own question, the character set, the keys.
struct CommPort {
  LineProvider* provider = nullptr;
  // Before the line: the line reads into it until it is gone.
  std::unique_ptr<LineInbox> inbox = std::make_unique_for_overwrite<LineInbox>();
  std::unique_ptr<CommLine> line;
  bool open = false;        // a CommOpen with a nonzero port ran
  bool openFailed = false;  // ... but the device could not be opened
  CarrierPolicy carrierPolicy = CarrierPolicy::KeepSending;
  // On a telnet line: the session, where the inbox's telnet-free bytes end
  // (those after it are as they came), and the buffers of framing and
  // answers, reused.
  std::optional<TelnetSession> telnet;
  std::size_t framedEnd = 0;
  std::string wire;
  std::string telnetReplies;

  // The caller's character set: the door's bytes and the caller's keys are
  // code page 437, the line may carry UTF-8.
  LineCharset charset = LineCharset::Cp437;
  std::string sendBuffer;  // the text in the line's character set
  // A UTF-8 line is a modern terminal, whose own background may be light.
  BlackBackgroundState blackBackground;
  bool closingResetSent = false;  // the reset that ends the call, once a line
  std::string glyphBuffer;
  Utf8Decoder utf8;
  // A cursor position report asked of the terminal: while the door waits
  // for it, it is taken out of what the caller sends and a begun one waits
  // for the rest. What passes meanwhile waits here for the character set
  // the answer tells.
  bool reportExpected = false;
  std::string received;
  std::size_t receivedStart = 0;
  CursorReportFilter reportFilter;
  std::optional<CursorPosition> cursorReport;
  // The caller's keys, decoded from the door's bytes by the door's input;
  // a report that comes after the wait is taken out there.
  CallerKeyDecoder keyDecoder;
  std::deque<std::string> keys;
};

void CommOpen(CommPort& comm, int port, int& irq, int dataBits, int parity, int stopBits,
              std::int32_t baud, int handshake, bool inheritedLine);
// Takes an opened line as the port's: it reads into the inbox, and a telnet
// line gets its offers at once.
void CommAttachLine(CommPort& comm, std::unique_ptr<CommLine> line);
void CommSetCarrierMode(CommPort& comm, CarrierPolicy policy);
void CommSendText(CommPort& comm, std::string_view text);
// The reset that ends the call, once: the caller's terminal gets its own
// colours back, so a UTF-8 line sends it without the screens' black
// background. It goes out at once, ahead of a hang-up or a close.
void CommSendClosingReset(CommPort& comm, std::string_view reset);
// Sends what CommSendText gathered; done before every wait.
void CommFlush(CommPort& comm);
// The door's next byte from the caller, past telnet, the filter of the
// door's own question and the character set; false when there is none for
// now. The keys are made of these.
bool CommNextCallerByte(CommPort& comm, std::uint8_t& byte);
// True once a key of the caller's is in comm.keys: the received bytes are
// decoded, as they arrived by the tick count nowTick, until one is.
bool CommCallerKeyReady(CommPort& comm, std::uint32_t nowTick);
// Ticks from nowTick until a held begun answer must be settled as keys, or
// -1 when nothing is held.
std::int64_t CommCallerKeyDueTicks(const CommPort& comm, std::uint32_t nowTick);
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
