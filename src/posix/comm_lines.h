#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "line/comm_port.h"

namespace novra {

// How a line on descriptors decides that the caller is gone, beyond the
// other end closing.
struct LineTuning {
  // The SIGHUP flag; the tests give their own.
  std::function<bool()> hangupSignalled;
  // A send that makes no progress for this long gives up and counts the
  // line as lost: a peer that stops reading must not hold the door. Long
  // enough for TCP's retransmission back-off and a caller's short XOFF pause.
  std::chrono::milliseconds stallLimit{30000};
  // Set once a terminating signal has come; the tests give their own.
  std::function<bool()> leavingSignalled;
  // From then on the caller's line has this long to take what is pending;
  // the rest is dropped, so that the door ends before a host's SIGKILL.
  std::chrono::milliseconds leaveLimit{1000};
};

// The tuning of a real run: the process's SIGHUP and terminate flags.
LineTuning DefaultLineTuning();

// The presence test of the inherited line: both descriptors open, and the
// receiving one a terminal, a socket or a pipe.
bool InheritedLinePresentOn(int receiveFd, int sendFd);

// A few words for whoever is on the descriptors of a start that cannot go
// on: written within a bounded time, the descriptors' flags as found.
void TellInheritedLineOn(int receiveFd, int sendFd, std::string_view text);

// The inherited line on the given descriptors (standard input and output in
// a run). The descriptors stay open at close; their settings and flags are
// given back. nullptr when the presence test fails.
std::unique_ptr<CommLine> OpenInheritedLineOn(int receiveFd, int sendFd, int handshake,
                                              LineTuning tuning);

// The device of COM<port>: $NOVRA_COM<port> for ports 1 to 9, else
// /dev/ttyS0 to /dev/ttyS3 for ports 1 to 4; empty when there is none.
std::string SerialDevicePath(int port);

// The serial device at path. One that cannot be opened as a terminal throws
// a DoorError (DeviceUnavailable) with the path and the system's reason;
// an empty path (a port with no device) names the port's variable.
std::unique_ptr<CommLine> OpenSerialDeviceAt(const std::string& path, int handshake,
                                             LineTuning tuning);

// The lines of a real run. beforeInheritedLineOpens lets the sysop's display
// give up standard input and output when they turn out to be the caller's.
std::unique_ptr<LineProvider> MakePosixLineProvider(std::function<void()> beforeInheritedLineOpens);

}  // namespace novra
