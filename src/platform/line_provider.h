#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace novra {

// Whose the standard streams are: nothing a caller could type on (closed,
// /dev/null, a file), the sysop's own terminal, or a line that may be a
// caller's (a host's pty, a socket, a pipe).
enum class StreamsOwner { NoLine, Sysop, MaybeCaller };

// The bytes received from the caller's line, as they came, in the one
// buffer they are read into: the line appends at count, the port works
// through them in place from start. Bounded: when it is full the line stops
// reading and the rest waits in the kernel. The bytes are left
// uninitialised (make_unique_for_overwrite) and the inbox starts over
// whenever it is all taken, so that an idle door's inbox stays as few pages
// as its largest backlog touched.
struct LineInbox {
  static constexpr std::size_t kCapacity = 64 * 1024;
  std::array<std::uint8_t, kCapacity> bytes;
  std::size_t start = 0;  // bytes before it are taken
  std::size_t count = 0;  // bytes held, taken or not

  std::span<std::uint8_t> Room() { return {bytes.data() + count, kCapacity - count}; }
  void Clear() { start = count = 0; }
};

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
  // Bytes that answer the far end's own requests: they go out between two
  // texts, at once when nothing is being sent, and only a bounded number of
  // them waits.
  virtual void SendAnswer(std::string_view bytes) = 0;
  // Where received bytes go from now on; nothing is read before this.
  virtual void ReceiveInto(LineInbox& inbox) = 0;
  // Appends to the inbox what has arrived, as far as it has room. askNow:
  // even if a look a moment ago found nothing.
  virtual void Receive(bool askNow) = 0;
  virtual bool CarrierLost() = 0;
  virtual void SetDtr(bool on) = 0;
  // Empties the inbox: the door discards what it has received.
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
  // The wait that just ended saw none of the line's descriptors hang up or
  // fail: a look for a hang-up now would tell nothing new.
  virtual void WaitSawNoHangup() {}
  // The far end speaks telnet (a TCP socket): the port frames both ways.
  virtual bool SpeaksTelnet() const { return false; }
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
