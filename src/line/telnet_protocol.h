#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace novra {

// Telnet as the inherited line speaks it on a TCP socket: the door's bytes
// travel unchanged, the protocol's own framing is added and removed here.
// Pure: bytes in, data bytes and protocol replies out; no I/O.

inline constexpr std::uint8_t kTelnetIac = 255;
inline constexpr std::uint8_t kTelnetDont = 254;
inline constexpr std::uint8_t kTelnetDo = 253;
inline constexpr std::uint8_t kTelnetWont = 252;
inline constexpr std::uint8_t kTelnetWill = 251;
inline constexpr std::uint8_t kTelnetSb = 250;
inline constexpr std::uint8_t kTelnetSe = 240;

inline constexpr std::uint8_t kTelnetOptionBinary = 0;
inline constexpr std::uint8_t kTelnetOptionEcho = 1;
inline constexpr std::uint8_t kTelnetOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kTelnetOptionTimingMark = 6;

// Where the receiver stands in the command structure of the input.
enum class TelnetReceiveState {
  Data,                   // plain data bytes
  Command,                // after IAC
  Option,                 // after IAC WILL/WONT/DO/DONT, the option byte is next
  Subnegotiation,         // inside IAC SB ... , everything is dropped
  SubnegotiationCommand,  // after IAC inside a subnegotiation
};

// One side of one option (the four states of the "Q method" without its
// queue: this end never asks for a change while one is pending).
enum class TelnetOptionState { No, Yes, WantNo, WantYes };

struct TelnetSession {
  TelnetReceiveState state = TelnetReceiveState::Data;
  std::uint8_t verb = 0;  // WILL/WONT/DO/DONT awaiting its option
  bool afterCr = false;   // the last data byte was CR: a LF or NUL now is its pair
  std::array<TelnetOptionState, 256> local{};   // options this end performs
  std::array<TelnetOptionState, 256> remote{};  // options the client performs
  // A timing mark asked for and not yet answered; and whether one was.
  bool timingMarkAsked = false;
  bool timingMarkAnswered = false;
};

// The offers made at open: WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY and
// DO BINARY. Returns the bytes to send.
std::string TelnetStart(TelnetSession& session);

// Asks the client for a timing mark (DO TIMING-MARK), which it answers (WILL
// or WONT) only once it has taken everything sent before. Returns the bytes
// to send after that data.
std::string TelnetRequestTimingMark(TelnetSession& session);

// Consumes received bytes: data for the door is appended to data, answers to
// the client's negotiation to replies. Commands never reach data; IAC IAC is
// one 255; CR LF and CR NUL are one CR. Sequences split over calls are
// handled as if they came at once.
void TelnetReceive(TelnetSession& session, std::string_view received, std::string& data,
                   std::string& replies);

// The same over bytes received into the line's buffer: the data for the
// door takes the front of bytes (it is never longer than the input), and
// its length is returned.
std::size_t TelnetReceiveInPlace(TelnetSession& session, std::span<std::uint8_t> bytes,
                                 std::string& replies);

// The door's bytes as they go on the wire: each 255 doubled.
void TelnetEscape(std::string_view text, std::string& wire);

}  // namespace novra
