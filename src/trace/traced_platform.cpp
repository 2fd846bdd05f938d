#include "trace/traced_platform.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trace/trace.h"

namespace novra {

// The bytes of the caller's line in blocks: what the door sends until it
// flushes, what it reads until the line has nothing more for now. Every
// other event writes the blocks before it, so that the trace keeps the order
// of what happened. A block takes a trace line per line end it holds.
class BlockTrace final : public TraceLog {
 public:
  explicit BlockTrace(TraceLog& inner) : inner_(inner) {}
  ~BlockTrace() override { WriteBlocks(); }
  BlockTrace(const BlockTrace&) = delete;
  BlockTrace& operator=(const BlockTrace&) = delete;

  void Write(std::string_view event) override {
    WriteBlocks();
    inner_.Write(event);
  }
  void Sent(std::string_view bytes) {
    WriteBlock("caller sent", received_);
    sent_.append(bytes);
  }
  void Received(std::string_view bytes) {
    WriteBlock("door sent", sent_);
    received_.append(bytes);
  }
  void WriteBlocks() {
    WriteBlock("door sent", sent_);
    WriteBlock("caller sent", received_);
  }

 private:
  void WriteBlock(std::string_view direction, std::string& bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t end = bytes.find('\n', start);
      const std::size_t length = end == std::string::npos ? bytes.size() - start : end + 1 - start;
      inner_.Write(std::string(direction) + " " +
                   TraceBytes(std::string_view(bytes).substr(start, length)));
      start += length;
    }
    bytes.clear();
  }

  TraceLog& inner_;
  std::string sent_;
  std::string received_;
};

namespace {

// The micros a pause of ticks lasts.
std::int64_t TickMicros(int ticks) {
  return std::int64_t{std::abs(ticks)} * kTimerCountsPerTick * 1000000 / kTimerHz;
}

class TracedClock final : public Clock {
 public:
  TracedClock(Clock& inner, TraceLog& trace) : inner_(inner), trace_(trace) {}
  LocalDateTime Now() override { return inner_.Now(); }
  LocalDateTime LocalTimeAt(std::int64_t unixSeconds) override {
    return inner_.LocalTimeAt(unixSeconds);
  }
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  std::uint32_t RecentTickCount() override { return inner_.RecentTickCount(); }
  void TickDelay(int ticks) override {
    if (ticks != 0) {
      trace_.Write("pause " + std::to_string(std::abs(ticks)) +
                   (std::abs(ticks) == 1 ? " tick, due " : " ticks, due ") +
                   TraceDue(inner_, TickMicros(ticks)));
    }
    inner_.TickDelay(ticks);
  }

 private:
  Clock& inner_;
  TraceLog& trace_;
};

class TracedKeyboard final : public Keyboard {
 public:
  TracedKeyboard(Keyboard& inner, TraceLog& trace) : inner_(inner), trace_(trace) {}
  std::optional<Key> PollKey() override {
    const std::optional<Key> key = inner_.PollKey();
    if (key) trace_.Write("sysop key " + TraceBytes(KeyText(*key)));
    return key;
  }
  bool KeyWaiting() override { return inner_.KeyWaiting(); }
  bool AltKeyNext() override { return inner_.AltKeyNext(); }
  int WaitDescriptor() const override { return inner_.WaitDescriptor(); }
  int WaitLimitMs() const override { return inner_.WaitLimitMs(); }
  void WaitEnded(bool mayHaveInput) override { inner_.WaitEnded(mayHaveInput); }

 private:
  Keyboard& inner_;
  TraceLog& trace_;
};

class TracedLine final : public CommLine {
 public:
  TracedLine(std::unique_ptr<CommLine> inner, BlockTrace& trace)
      : inner_(std::move(inner)), trace_(trace) {}

  // Only what the line takes: bytes after a hang-up never reach the caller.
  void Send(std::string_view bytes, bool giveUpOnCarrierLoss) override {
    if (inner_->TakesBytes()) trace_.Sent(bytes);
    Watched([&] { inner_->Send(bytes, giveUpOnCarrierLoss); });
  }
  bool TakesBytes() const override { return inner_->TakesBytes(); }
  void SendAnswer(std::string_view bytes) override { inner_->SendAnswer(bytes); }
  void ReceiveInto(LineInbox& inbox) override {
    inbox_ = &inbox;
    inner_->ReceiveInto(inbox);
  }
  void Receive(bool askNow) override {
    if (!Watched([&] { inner_->Receive(askNow); })) trace_.WriteBlocks();
  }
  bool SpeaksTelnet() const override { return inner_->SpeaksTelnet(); }
  bool CarrierLost() override {
    bool lost = false;
    Watched([&] { lost = inner_->CarrierLost(); });
    if (lost && !lostTraced_) {
      trace_.Write("line: carrier lost");
      lostTraced_ = true;
    }
    return lost;
  }
  void SetDtr(bool on) override {
    trace_.Write(on ? "line: DTR raised" : "line: DTR dropped");
    inner_->SetDtr(on);
  }
  void PurgeInput() override {
    trace_.Write("line: input discarded");
    inner_->PurgeInput();
  }
  void Close() override {
    trace_.Write("line: closed");
    inner_->Close();
  }
  int WaitDescriptor() const override { return inner_->WaitDescriptor(); }
  int HangupDescriptor() const override { return inner_->HangupDescriptor(); }
  void Flush() override {
    trace_.WriteBlocks();
    Watched([&] { inner_->Flush(); });
  }
  int WaitLimitMs() const override { return inner_->WaitLimitMs(); }
  void LookAgain() override { inner_->LookAgain(); }
  void WaitSawNoHangup() override { inner_->WaitSawNoHangup(); }
  std::string Describe() const override { return inner_->Describe(); }

 private:
  // Runs a call of the inner line and traces the bytes it read meanwhile
  // (a send that waits reads too); false when it read none.
  template <typename Call>
  bool Watched(Call call) {
    const std::size_t before = inbox_ != nullptr ? inbox_->count : 0;
    call();
    if (inbox_ == nullptr || inbox_->count <= before) return false;
    trace_.Received(std::string_view(reinterpret_cast<const char*>(inbox_->bytes.data()) + before,
                                     inbox_->count - before));
    return true;
  }

  std::unique_ptr<CommLine> inner_;
  BlockTrace& trace_;
  LineInbox* inbox_ = nullptr;
  bool lostTraced_ = false;
};

std::string Described(const CommLine& line) {
  const std::string what = line.Describe();
  return what.empty() ? "" : ", " + what;
}

class TracedLineProvider final : public LineProvider {
 public:
  TracedLineProvider(LineProvider& inner, BlockTrace& trace) : inner_(inner), trace_(trace) {}
  bool InheritedLinePresent() override {
    const bool present = inner_.InheritedLinePresent();
    trace_.Write(present ? "line: an inherited line is present"
                         : "line: no inherited line on standard input and output");
    return present;
  }
  std::unique_ptr<CommLine> OpenInheritedLine(int handshake) override {
    return Traced(inner_.OpenInheritedLine(handshake), "the inherited line");
  }
  std::unique_ptr<CommLine> OpenSerialDevice(int port, int irq, int handshake) override {
    return Traced(inner_.OpenSerialDevice(port, irq, handshake),
                  "the serial device of COM" + std::to_string(port));
  }
  StreamsOwner StandardStreamsOwner() override {
    const StreamsOwner owner = inner_.StandardStreamsOwner();
    trace_.Write(owner == StreamsOwner::Sysop  ? "line: standard input is the sysop's terminal"
                 : owner == StreamsOwner::NoLine ? "line: no line on standard input"
                                                 : "line: standard input may be a caller's line");
    return owner;
  }
  void TellStartFailure(std::string_view text) override {
    trace_.Write("line: told the caller [" + TraceBytes(text) + "]");
    inner_.TellStartFailure(text);
  }

 private:
  std::unique_ptr<CommLine> Traced(std::unique_ptr<CommLine> line, const std::string& what) {
    if (!line) {
      trace_.Write("line: " + what + " could not be opened");
      return nullptr;
    }
    trace_.Write("line: " + what + Described(*line));
    return std::make_unique<TracedLine>(std::move(line), trace_);
  }

  LineProvider& inner_;
  BlockTrace& trace_;
};

class TracedMultitasker final : public Multitasker {
 public:
  TracedMultitasker(Multitasker& inner, Clock& clock, TraceLog& trace)
      : inner_(inner), clock_(clock), trace_(trace) {}
  int Detect() override { return inner_.Detect(); }
  WaitOutcome ReleaseTimeSlice(std::span<const int> wakeDescriptors,
                               std::span<const int> hangupDescriptors, int timeoutMs) override {
    trace_.Write(timeoutMs < 0 ? std::string("wait for input, no limit")
                               : "wait for input " + std::to_string(timeoutMs) + " ms, due " +
                                     TraceDue(clock_, std::int64_t{timeoutMs} * 1000));
    return inner_.ReleaseTimeSlice(wakeDescriptors, hangupDescriptors, timeoutMs);
  }
  void ReleaseFreedMemory() override { inner_.ReleaseFreedMemory(); }

 private:
  Multitasker& inner_;
  Clock& clock_;
  TraceLog& trace_;
};

}  // namespace

TracedPlatform::TracedPlatform(Platform& inner)
    : trace_(std::make_unique<BlockTrace>(*inner.trace)),
      clock_(std::make_unique<TracedClock>(inner.clock, *trace_)),
      keyboard_(std::make_unique<TracedKeyboard>(inner.keyboard, *trace_)),
      lines_(std::make_unique<TracedLineProvider>(inner.lines, *trace_)),
      multitasker_(std::make_unique<TracedMultitasker>(inner.multitasker, inner.clock, *trace_)) {
  platform_ = std::make_unique<Platform>(Platform{
      *clock_, *keyboard_, inner.display, *lines_, *multitasker_, inner.shell, inner.signals,
      inner.files, inner.databases, inner.environment, inner.workingDirectory, trace_.get()});
}

TracedPlatform::~TracedPlatform() = default;

}  // namespace novra
