#include "line/comm_port.h"

#include <span>
#include <utility>

namespace novra {

namespace {

// What a FOSSIL answers to its initialise call; the open hands it back
// through the IRQ argument as the FOSSIL kind does.
constexpr int kFossilSignature = 0x1954;

// Rounds of a purge: a full inbox may have left more in the kernel, and a
// bounded number keeps a caller that sends without pause from holding the
// door.
constexpr int kPurgeRounds = 16;

void ForgetInput(CommPort& comm) {
  comm.received.clear();
  comm.receivedStart = 0;
  comm.utf8 = {};
  comm.reportFilter = {};
  // A report still owed stays owed: it may come after the purge.
  const bool reportExpected = comm.keyDecoder.reportExpected;
  comm.keyDecoder = {};
  comm.keyDecoder.reportExpected = reportExpected;
  comm.keys.clear();
}

void EmptyInbox(CommPort& comm) {
  comm.inbox->Clear();
  comm.framedEnd = 0;
}

// Telnet over what the line appended, in place: commands out, their
// answers to the line.
void Unframe(CommPort& comm) {
  LineInbox& inbox = *comm.inbox;
  if (!comm.telnet) {
    comm.framedEnd = inbox.count;
    return;
  }
  if (comm.framedEnd == inbox.count) return;
  comm.telnetReplies.clear();
  const std::size_t kept = TelnetReceiveInPlace(
      *comm.telnet, std::span(inbox.bytes).subspan(comm.framedEnd, inbox.count - comm.framedEnd),
      comm.telnetReplies);
  inbox.count = comm.framedEnd += kept;
  if (!comm.telnetReplies.empty()) comm.line->SendAnswer(comm.telnetReplies);
}

// Reads what the line has and takes telnet out of it.
void Receive(CommPort& comm, bool askNow) {
  if (!comm.line) return;
  // All taken: the line appends from the front again.
  if (comm.inbox->start == comm.inbox->count) EmptyInbox(comm);
  comm.line->Receive(askNow);
  Unframe(comm);
}

// The next received byte past telnet, as the caller sent it; false when the
// line has nothing more for now.
bool TakeArrival(CommPort& comm, std::uint8_t& byte) {
  LineInbox& inbox = *comm.inbox;
  if (inbox.start == comm.framedEnd) {
    Receive(comm, false);
    if (inbox.start == comm.framedEnd) return false;
  }
  byte = inbox.bytes[inbox.start++];
  return true;
}

// One byte through the filter of the door's own question.
void FilterArrival(CommPort& comm, std::uint8_t byte) {
  if (auto report = FilterCursorReport(comm.reportFilter, byte, comm.received)) {
    comm.cursorReport = report;
    comm.reportExpected = false;
  }
}

// The filter while the answer is owed: false when nothing has passed it
// and the line has nothing more.
bool FilterArrivals(CommPort& comm) {
  std::uint8_t byte = 0;
  while (comm.reportExpected && comm.receivedStart == comm.received.size()) {
    if (!TakeArrival(comm, byte)) return false;
    FilterArrival(comm, byte);
  }
  return true;
}

}  // namespace

bool CommNextCallerByte(CommPort& comm, std::uint8_t& byte) {
  for (;;) {
    std::uint8_t arrived = 0;
    if (comm.receivedStart < comm.received.size()) {
      arrived = static_cast<std::uint8_t>(comm.received[comm.receivedStart++]);
    } else {
      if (!comm.received.empty()) {
        comm.received.clear();
        comm.receivedStart = 0;
      }
      if (comm.reportExpected) {
        if (!FilterArrivals(comm)) return false;
        continue;
      }
      if (!TakeArrival(comm, arrived)) return false;
    }
    if (comm.charset == LineCharset::Cp437) {
      byte = arrived;
      return true;
    }
    if (const int decoded = DecodeUtf8ToCp437(comm.utf8, arrived); decoded >= 0) {
      byte = static_cast<std::uint8_t>(decoded);
      return true;
    }
  }
}

namespace {

// The door's text as the line carries it: telnet doubles each 255.
void SendFramed(CommPort& comm, std::string_view bytes) {
  const bool dropWhenLost = comm.carrierPolicy == CarrierPolicy::DropWhenLost;
  if (!comm.telnet || bytes.find(static_cast<char>(kTelnetIac)) == std::string_view::npos) {
    comm.line->Send(bytes, dropWhenLost);
    return;
  }
  comm.wire.clear();
  TelnetEscape(bytes, comm.wire);
  comm.line->Send(comm.wire, dropWhenLost);
}

}  // namespace

void CommOpen(CommPort& comm, int port, int& irq, int /*dataBits*/, int /*parity*/,
              int /*stopBits*/, std::int32_t /*baud*/, int handshake, bool inheritedLine) {
  // Speed and format always stay as the host left them: the door passes
  // baud 0, and the line keeps what it finds.
  CommClose(comm);
  comm.openFailed = false;
  if (port == 0) return;
  comm.open = true;
  if (comm.provider != nullptr) {
    comm.line = inheritedLine ? comm.provider->OpenInheritedLine(handshake)
                              : comm.provider->OpenSerialDevice(port, irq, handshake);
  }
  if (!comm.line) {
    // Nobody to talk to: sends are dropped and the carrier counts as lost,
    // so the door ends at its first carrier check.
    comm.openFailed = true;
    return;
  }
  CommAttachLine(comm, std::move(comm.line));
  if (inheritedLine) irq = kFossilSignature;
}

void CommAttachLine(CommPort& comm, std::unique_ptr<CommLine> line) {
  comm.line = std::move(line);
  EmptyInbox(comm);
  comm.telnet.reset();
  if (!comm.line) return;
  comm.line->ReceiveInto(*comm.inbox);
  if (comm.line->SpeaksTelnet()) {
    comm.telnet.emplace();
    comm.line->SendAnswer(TelnetStart(*comm.telnet));
  }
}

void CommSetCarrierMode(CommPort& comm, CarrierPolicy policy) {
  comm.carrierPolicy = policy;
}

void CommSendText(CommPort& comm, std::string_view text) {
  if (!comm.line) return;
  if (comm.charset == LineCharset::Cp437) {
    SendFramed(comm, text);
    return;
  }
  comm.glyphBuffer.clear();
  AppendUpperHalfAsUtf8(comm.glyphBuffer, text);
  comm.sendBuffer.clear();
  AppendWithBlackBackground(comm.blackBackground, comm.glyphBuffer, comm.sendBuffer);
  SendFramed(comm, comm.sendBuffer);
}

void CommSendClosingReset(CommPort& comm, std::string_view reset) {
  if (!comm.line || comm.closingResetSent) return;
  comm.closingResetSent = true;
  if (comm.charset == LineCharset::Cp437) {
    CommSendText(comm, reset);
  } else {
    comm.sendBuffer.clear();
    ReleaseBlackBackground(comm.blackBackground, comm.sendBuffer);
    AppendUpperHalfAsUtf8(comm.sendBuffer, reset);
    SendFramed(comm, comm.sendBuffer);
  }
  CommFlush(comm);
}

void CommFlush(CommPort& comm) {
  if (!comm.line) return;
  if (comm.blackBackground.heldCount > 0) {
    comm.sendBuffer.clear();
    ReleaseBlackBackground(comm.blackBackground, comm.sendBuffer);
    SendFramed(comm, comm.sendBuffer);
  }
  comm.line->Flush();
}

bool CommCallerKeyReady(CommPort& comm, std::uint32_t nowTick) {
  if (!comm.keys.empty()) return true;
  std::uint8_t byte = 0;
  while (comm.keys.empty() && CommNextCallerByte(comm, byte)) {
    DecodeCallerByte(comm.keyDecoder, byte, nowTick, comm.keys);
  }
  SettleCallerKeys(comm.keyDecoder, nowTick, comm.keys);
  return !comm.keys.empty();
}

std::int64_t CommCallerKeyDueTicks(const CommPort& comm, std::uint32_t nowTick) {
  return CallerKeyDueTicks(comm.keyDecoder, nowTick);
}

bool CommCarrierLost(CommPort& comm) {
  if (!comm.open) return false;
  if (!comm.line) return true;
  return comm.line->CarrierLost();
}

void CommSetDtr(CommPort& comm, int on) {
  if (comm.line) comm.line->SetDtr(on != 0);
}

void CommPurgeInput(CommPort& comm) {
  ForgetInput(comm);
  if (!comm.line) {
    EmptyInbox(comm);
    return;
  }
  // Telnet still sees every byte: its commands are answered, and one split
  // by the purge is no data after it.
  for (int round = 0; round < kPurgeRounds; ++round) {
    Receive(comm, true);
    const bool wasFull = comm.inbox->count == LineInbox::kCapacity;
    comm.line->PurgeInput();
    EmptyInbox(comm);
    if (!wasFull) break;
  }
}

void CommClose(CommPort& comm) {
  if (comm.line) {
    comm.line->Close();
    comm.line.reset();
  }
  EmptyInbox(comm);
  comm.telnet.reset();
  comm.open = false;
  comm.openFailed = false;
  comm.charset = LineCharset::Cp437;
  comm.blackBackground = {};
  comm.closingResetSent = false;
  comm.reportExpected = false;
  comm.cursorReport.reset();
  ForgetInput(comm);
  comm.keyDecoder.reportExpected = false;
}

void CommSetCharset(CommPort& comm, LineCharset charset) {
  comm.charset = charset;
  comm.blackBackground = {};
}

void CommRequestCursorReport(CommPort& comm, std::string_view request) {
  comm.cursorReport.reset();
  comm.reportFilter = {};
  comm.reportExpected = true;
  comm.keyDecoder.reportExpected = false;
  CommSendText(comm, request);
}

std::optional<CursorPosition> CommPollCursorReport(CommPort& comm) {
  std::uint8_t byte = 0;
  while (comm.reportExpected && TakeArrival(comm, byte)) FilterArrival(comm, byte);
  return comm.cursorReport;
}

bool CommRequestSyncMark(CommPort& comm) {
  if (!comm.line || !comm.telnet || !comm.line->TakesBytes()) return false;
  // After everything sent so far: the mark's answer says it has all arrived.
  comm.line->Send(TelnetRequestTimingMark(*comm.telnet),
                  comm.carrierPolicy == CarrierPolicy::DropWhenLost);
  return true;
}

bool CommSyncMarkAnswered(CommPort& comm) {
  if (!comm.line || !comm.telnet) return false;
  Receive(comm, true);
  return comm.telnet->timingMarkAnswered;
}

void CommStopHoldingReport(CommPort& comm) {
  if (!comm.reportExpected) return;
  comm.reportExpected = false;
  ReleaseCursorReport(comm.reportFilter, comm.received);
  comm.keyDecoder.reportExpected = true;
}

}  // namespace novra
