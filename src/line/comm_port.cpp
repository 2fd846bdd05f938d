#include "line/comm_port.h"

namespace novra {

namespace {

// What a FOSSIL answers to its initialise call; the open hands it back
// through the IRQ argument as the FOSSIL kind does.
constexpr int kFossilSignature = 0x1954;

}  // namespace

void CommOpen(CommPort& comm, int port, int& irq, int /*dataBits*/, int /*parity*/,
              int /*stopBits*/, std::int32_t /*baud*/, int handshake, bool useFossil) {
  // Speed and format always stay as the host left them: the door passes
  // baud 0, and the line keeps what it finds.
  CommClose(comm);
  comm.openFailed = false;
  if (port == 0) return;
  comm.open = true;
  if (comm.provider != nullptr) {
    comm.line = useFossil ? comm.provider->OpenInheritedLine(handshake)
                          : comm.provider->OpenSerialDevice(port, irq, handshake);
  }
  if (!comm.line) {
    // Nobody to talk to: sends are dropped and the carrier counts as lost,
    // so the door ends at its first carrier check.
    comm.openFailed = true;
    return;
  }
  if (useFossil) irq = kFossilSignature;
}

void CommSetCarrierMode(CommPort& comm, int policy) {
  comm.carrierPolicy = policy;
}

void CommSendText(CommPort& comm, std::string_view text) {
  if (comm.line) comm.line->Send(text, comm.carrierPolicy == 1);
}

int CommDataWaiting(CommPort& comm) {
  return comm.line && comm.line->DataWaiting() ? 1 : 0;
}

int CommReadChar(CommPort& comm) {
  if (!comm.line || !comm.line->DataWaiting()) return 0;
  return comm.line->ReadChar();
}

int CommCarrierLost(CommPort& comm) {
  if (!comm.open) return 0;
  if (!comm.line) return 1;
  return comm.line->CarrierLost() ? 1 : 0;
}

void CommSetDtr(CommPort& comm, int on) {
  if (comm.line) comm.line->SetDtr(on != 0);
}

void CommPurgeInput(CommPort& comm) {
  if (comm.line) comm.line->PurgeInput();
}

void CommClose(CommPort& comm) {
  if (comm.line) {
    comm.line->Close();
    comm.line.reset();
  }
  comm.open = false;
  comm.openFailed = false;
}

}  // namespace novra
