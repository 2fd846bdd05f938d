#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace novra {

// Whose the standard streams are: nothing a caller could type on (closed,
// /dev/null, a file), the sysop's own terminal, or a line that may be a
// caller's (a host's pty, a socket, a pipe).
enum class StreamsOwner { NoLine, Sysop, MaybeCaller };

// One opened line to the caller: the inherited line on standard input and
// output, a serial device, or a fake in the tests. Every operation returns at
// once or within a bounded time; none blocks on a dead line.
class CommLine {
 public:
  virtual ~CommLine() = default;
  // Sends every byte in order, or keeps them for the next Flush. With
  // giveUpOnCarrierLoss a lost carrier (or a peer that stops reading for
  // good) drops the rest at once.
  virtual void Send(std::string_view bytes, bool giveUpOnCarrierLoss) = 0;
  // False once a Send would drop its bytes: the line is closed, hung up or
  // its far end gone.
  virtual bool TakesBytes() const { return true; }
  virtual bool DataWaiting() = 0;
  // The next received byte; only after DataWaiting() answered true.
  virtual std::uint8_t ReadChar() = 0;
  virtual bool CarrierLost() = 0;
  virtual void SetDtr(bool on) = 0;
  // Discards every received byte not yet read.
  virtual void PurgeInput() = 0;
  // Undoes the open without hanging up; the destructor does the same.
  virtual void Close() = 0;
  // A descriptor that becomes readable when input arrives, or -1.
  virtual int WaitDescriptor() const { return -1; }
  // A sending descriptor apart from that one, whose hang-up alone must end
  // a wait (a pipe pair of which only the caller's reading end closes), or -1.
  virtual int HangupDescriptor() const { return -1; }
  // Sends are gathered: what is pending goes out now (before every wait).
  virtual void Flush() {}
  // A wait has ended: the next checks ask the descriptors again rather than
  // go by what the line last learned.
  virtual void LookAgain() {}
  // Asks the far end for an answer it gives only once it has taken every
  // byte sent before (telnet's timing mark); false when the line has no
  // such request.
  virtual bool RequestSyncMark() { return false; }
  // True once the far end has answered the last request.
  virtual bool SyncMarkAnswered() { return false; }
  // How long a wait may last before the carrier must be asked again even
  // without input (a modem's carrier signal wakes nothing); -1: no limit.
  virtual int WaitLimitMs() const { return -1; }
  // What the line is, for the trace: "socket, telnet", "pty /dev/pts/3",
  // "serial /dev/ttyS0" ...
  virtual std::string Describe() const { return {}; }
};

// Opens lines of the two kinds.
class LineProvider {
 public:
  virtual ~LineProvider() = default;
  // The presence test that stands for the FOSSIL initialise call.
  virtual bool InheritedLinePresent() = 0;
  virtual std::unique_ptr<CommLine> OpenInheritedLine(int handshake) = 0;
  // A device that cannot be opened throws a DoorError (DeviceUnavailable)
  // that names it and gives the system's reason.
  virtual std::unique_ptr<CommLine> OpenSerialDevice(int port, int irq, int handshake) = 0;
  // Asked only when a run has no drop file: local mode is the sysop's alone.
  virtual StreamsOwner StandardStreamsOwner() { return StreamsOwner::NoLine; }
  // A short text for whoever is on the inherited line of a start that cannot
  // go on, sent without opening the line for a call and within a bounded
  // time; nothing when there is no such line.
  virtual void TellStartFailure(std::string_view) {}
};

}  // namespace novra
