#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/line_provider.h"

namespace novra {

// The comm port as the door services see it: a plain record of the opened
// line and its carrier policy.
struct CommPort {
  LineProvider* provider = nullptr;
  std::unique_ptr<CommLine> line;
  bool open = false;        // a CommOpen with a nonzero port ran
  bool openFailed = false;  // ... but the device could not be opened
  int carrierPolicy = 0;
};

void CommOpen(CommPort& comm, int port, int& irq, int dataBits, int parity, int stopBits,
              std::int32_t baud, int handshake, bool useFossil);
void CommSetCarrierMode(CommPort& comm, int policy);
void CommSendText(CommPort& comm, std::string_view text);
int CommDataWaiting(CommPort& comm);
int CommReadChar(CommPort& comm);
int CommCarrierLost(CommPort& comm);
void CommSetDtr(CommPort& comm, int on);
void CommPurgeInput(CommPort& comm);
void CommClose(CommPort& comm);

}  // namespace novra
