#include "line/comm_port.h"

namespace novra {

namespace {

// What a FOSSIL answers to its initialise call; the open hands it back
// through the IRQ argument as the FOSSIL kind does.
constexpr int kFossilSignature = 0x1954;

void ForgetInput(CommPort& comm) {
  comm.received.clear();
  comm.receivedStart = 0;
  comm.utf8 = {};
  comm.nextByte.reset();
  comm.reportFilter = {};
  // A report still owed stays owed: it may come after the purge.
  const bool reportExpected = comm.keyDecoder.reportExpected;
  comm.keyDecoder = {};
  comm.keyDecoder.reportExpected = reportExpected;
  comm.keys.clear();
}

// Takes one byte from the line through the report filter; false when the
// line has nothing more for now.
bool TakeFromLine(CommPort& comm) {
  if (!comm.line) return false;
  if (!comm.line->DataWaiting()) return false;
  const std::uint8_t byte = comm.line->ReadChar();
  if (!comm.reportExpected) {
    comm.received.push_back(static_cast<char>(byte));
  } else if (auto report = FilterCursorReport(comm.reportFilter, byte, comm.received)) {
    comm.cursorReport = report;
    comm.reportExpected = false;
  }
  return true;
}

// Decodes received bytes until the door's next byte is there.
bool NextByteReady(CommPort& comm) {
  while (!comm.nextByte) {
    if (comm.receivedStart == comm.received.size()) {
      comm.received.clear();
      comm.receivedStart = 0;
      if (!TakeFromLine(comm)) return false;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(comm.received[comm.receivedStart++]);
    if (comm.charset == LineCharset::Cp437) {
      comm.nextByte = byte;
    } else if (const int decoded = DecodeUtf8ToCp437(comm.utf8, byte); decoded >= 0) {
      comm.nextByte = static_cast<std::uint8_t>(decoded);
    }
  }
  return true;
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
  if (inheritedLine) irq = kFossilSignature;
}

void CommSetCarrierMode(CommPort& comm, CarrierPolicy policy) {
  comm.carrierPolicy = policy;
}

void CommSendText(CommPort& comm, std::string_view text) {
  if (!comm.line) return;
  if (comm.charset == LineCharset::Cp437) {
    comm.line->Send(text, comm.carrierPolicy == CarrierPolicy::DropWhenLost);
    return;
  }
  comm.glyphBuffer.clear();
  AppendUpperHalfAsUtf8(comm.glyphBuffer, text);
  comm.sendBuffer.clear();
  AppendWithBlackBackground(comm.blackBackground, comm.glyphBuffer, comm.sendBuffer);
  comm.line->Send(comm.sendBuffer, comm.carrierPolicy == CarrierPolicy::DropWhenLost);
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
    comm.line->Send(comm.sendBuffer, comm.carrierPolicy == CarrierPolicy::DropWhenLost);
  }
  CommFlush(comm);
}

void CommFlush(CommPort& comm) {
  if (!comm.line) return;
  if (comm.blackBackground.heldCount > 0) {
    comm.sendBuffer.clear();
    ReleaseBlackBackground(comm.blackBackground, comm.sendBuffer);
    comm.line->Send(comm.sendBuffer, comm.carrierPolicy == CarrierPolicy::DropWhenLost);
  }
  comm.line->Flush();
}

bool CommDataWaiting(CommPort& comm) {
  return NextByteReady(comm);
}

int CommReadChar(CommPort& comm) {
  if (!NextByteReady(comm)) return 0;
  const std::uint8_t byte = *comm.nextByte;
  comm.nextByte.reset();
  return byte;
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
  if (comm.line) comm.line->PurgeInput();
}

void CommClose(CommPort& comm) {
  if (comm.line) {
    comm.line->Close();
    comm.line.reset();
  }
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
  while (!comm.cursorReport && TakeFromLine(comm)) {
  }
  return comm.cursorReport;
}

bool CommRequestSyncMark(CommPort& comm) {
  return comm.line && comm.line->RequestSyncMark();
}

bool CommSyncMarkAnswered(CommPort& comm) {
  return comm.line && comm.line->SyncMarkAnswered();
}

void CommStopHoldingReport(CommPort& comm) {
  if (!comm.reportExpected) return;
  comm.reportExpected = false;
  ReleaseCursorReport(comm.reportFilter, comm.received);
  comm.keyDecoder.reportExpected = true;
}

}  // namespace novra
