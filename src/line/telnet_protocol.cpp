#include "line/telnet_protocol.h"

#include <algorithm>
#include <array>

namespace novra {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kNul = 0;

// The door echoes the caller's keys itself and sends 8-bit data: those are
// the options it performs (offered in this order); from the client it wants
// 8-bit data only.
constexpr std::array<std::uint8_t, 3> kLocalOptions = {
    kTelnetOptionEcho, kTelnetOptionSuppressGoAhead, kTelnetOptionBinary};

bool LocalOptionWanted(std::uint8_t option) {
  return std::find(kLocalOptions.begin(), kLocalOptions.end(), option) != kLocalOptions.end();
}

bool RemoteOptionWanted(std::uint8_t option) {
  return option == kTelnetOptionBinary;
}

void AppendCommand(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(kTelnetIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

// The answer to a request to enable (WILL from the client about its side,
// DO about ours). A request for a state already in effect is not answered,
// so that two ends can never keep confirming each other.
void RequestToEnable(TelnetOptionState& side, bool wanted, std::uint8_t agree, std::uint8_t refuse,
                     std::uint8_t option, std::string& replies) {
  switch (side) {
    case TelnetOptionState::No:
      if (wanted) {
        side = TelnetOptionState::Yes;
        AppendCommand(replies, agree, option);
      } else {
        AppendCommand(replies, refuse, option);
      }
      break;
    case TelnetOptionState::Yes:
      break;
    case TelnetOptionState::WantYes:  // our offer accepted
      side = TelnetOptionState::Yes;
      break;
    case TelnetOptionState::WantNo:  // answer to our disable came back wrong
      side = TelnetOptionState::No;
      break;
  }
}

// The answer to a request to disable (WONT or DONT).
void RequestToDisable(TelnetOptionState& side, std::uint8_t confirm, std::uint8_t option,
                      std::string& replies) {
  switch (side) {
    case TelnetOptionState::No:
      break;
    case TelnetOptionState::Yes:
      side = TelnetOptionState::No;
      AppendCommand(replies, confirm, option);
      break;
    case TelnetOptionState::WantYes:  // our offer refused
    case TelnetOptionState::WantNo:   // our disable confirmed
      side = TelnetOptionState::No;
      break;
  }
}

void Negotiate(TelnetSession& session, std::uint8_t verb, std::uint8_t option,
               std::string& replies) {
  // The answer to the door's timing mark, either way, is the mark itself:
  // nothing is switched on, nothing is answered.
  if (option == kTelnetOptionTimingMark && session.timingMarkAsked &&
      (verb == kTelnetWill || verb == kTelnetWont)) {
    session.timingMarkAsked = false;
    session.timingMarkAnswered = true;
    session.remote[option] = TelnetOptionState::No;
    return;
  }
  switch (verb) {
    case kTelnetDo:
      RequestToEnable(session.local[option], LocalOptionWanted(option), kTelnetWill, kTelnetWont,
                      option, replies);
      break;
    case kTelnetDont:
      RequestToDisable(session.local[option], kTelnetWont, option, replies);
      break;
    case kTelnetWill:
      RequestToEnable(session.remote[option], RemoteOptionWanted(option), kTelnetDo, kTelnetDont,
                      option, replies);
      break;
    case kTelnetWont:
      RequestToDisable(session.remote[option], kTelnetDont, option, replies);
      break;
    default:
      break;
  }
}

// No byte is the door's: the input was a command or the pair of a CR.
constexpr int kNoData = -1;

int DataByte(TelnetSession& session, std::uint8_t byte) {
  if (session.afterCr && (byte == kLf || byte == kNul)) {
    session.afterCr = false;
    return kNoData;
  }
  session.afterCr = byte == kCr;
  return byte;
}

// The one place that takes a byte of the input; the door's byte it makes,
// if any (never more than one a byte, so the data fits where the input was).
int ConsumeByte(TelnetSession& session, std::uint8_t byte, std::string& replies) {
  switch (session.state) {
    case TelnetReceiveState::Data:
      if (byte != kTelnetIac) return DataByte(session, byte);
      session.state = TelnetReceiveState::Command;
      break;
    case TelnetReceiveState::Command:
      if (byte == kTelnetIac) {
        session.state = TelnetReceiveState::Data;
        return DataByte(session, byte);
      }
      if (byte >= kTelnetWill && byte <= kTelnetDont) {
        session.verb = byte;
        session.state = TelnetReceiveState::Option;
      } else if (byte == kTelnetSb) {
        session.state = TelnetReceiveState::Subnegotiation;
      } else {
        // NOP, GA, AYT, IP, BRK and the rest: nothing for the door.
        session.state = TelnetReceiveState::Data;
      }
      break;
    case TelnetReceiveState::Option:
      Negotiate(session, session.verb, byte, replies);
      session.state = TelnetReceiveState::Data;
      break;
    case TelnetReceiveState::Subnegotiation:
      if (byte == kTelnetIac) session.state = TelnetReceiveState::SubnegotiationCommand;
      break;
    case TelnetReceiveState::SubnegotiationCommand:
      if (byte == kTelnetIac) {
        session.state = TelnetReceiveState::Subnegotiation;  // an escaped 255 inside
      } else if (byte == kTelnetSe) {
        session.state = TelnetReceiveState::Data;
      } else {
        // A subnegotiation the client never ended: take this as the command
        // that follows it, so that the input cannot be swallowed for good.
        session.state = TelnetReceiveState::Command;
        return ConsumeByte(session, byte, replies);
      }
      break;
  }
  return kNoData;
}

}  // namespace

std::string TelnetStart(TelnetSession& session) {
  std::string offers;
  for (std::uint8_t option : kLocalOptions) {
    session.local[option] = TelnetOptionState::WantYes;
    AppendCommand(offers, kTelnetWill, option);
  }
  session.remote[kTelnetOptionBinary] = TelnetOptionState::WantYes;
  AppendCommand(offers, kTelnetDo, kTelnetOptionBinary);
  return offers;
}

std::string TelnetRequestTimingMark(TelnetSession& session) {
  session.timingMarkAsked = true;
  session.timingMarkAnswered = false;
  std::string request;
  AppendCommand(request, kTelnetDo, kTelnetOptionTimingMark);
  return request;
}

void TelnetReceive(TelnetSession& session, std::string_view received, std::string& data,
                   std::string& replies) {
  for (char c : received) {
    const int byte = ConsumeByte(session, static_cast<std::uint8_t>(c), replies);
    if (byte != kNoData) data.push_back(static_cast<char>(byte));
  }
}

std::size_t TelnetReceiveInPlace(TelnetSession& session, std::span<std::uint8_t> bytes,
                                 std::string& replies) {
  std::size_t kept = 0;
  for (const std::uint8_t received : bytes) {
    const int byte = ConsumeByte(session, received, replies);
    if (byte != kNoData) bytes[kept++] = static_cast<std::uint8_t>(byte);
  }
  return kept;
}

void TelnetEscape(std::string_view text, std::string& wire) {
  // A door's text rarely holds a 255: the runs between them go in whole.
  for (std::size_t at = text.find(static_cast<char>(kTelnetIac)); at != std::string_view::npos;
       at = text.find(static_cast<char>(kTelnetIac))) {
    wire.append(text.substr(0, at + 1));
    wire.push_back(static_cast<char>(kTelnetIac));
    text.remove_prefix(at + 1);
  }
  wire.append(text);
}

}  // namespace novra
