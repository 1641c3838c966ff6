// Telnet between a socket and the UART, as a state machine of its own.
//
// Incoming: commands and subnegotiations are taken out of the data stream,
// IAC IAC is a data byte 0xFF, and CR NUL and CR LF are taken as CR.
// Outgoing: a data byte 0xFF is doubled.
//
// A passive filter (a socket the BBS has already negotiated) answers
// nothing. A server filter (the door's own listening socket) offers WILL
// ECHO, WILL SUPPRESS-GO-AHEAD and binary both ways, so that a plain telnet
// client works in character mode, and politely refuses every other option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::linux_lines {

class TelnetFilter {
 public:
  enum class Role { Passive, Server };

  static constexpr uint8_t kIac = 255;
  static constexpr uint8_t kDont = 254;
  static constexpr uint8_t kDo = 253;
  static constexpr uint8_t kWont = 252;
  static constexpr uint8_t kWill = 251;
  static constexpr uint8_t kSb = 250;
  static constexpr uint8_t kSe = 240;
  static constexpr uint8_t kOptionBinary = 0;
  static constexpr uint8_t kOptionEcho = 1;
  static constexpr uint8_t kOptionSuppressGoAhead = 3;

  explicit TelnetFilter(Role role);

  // What the door sends first on a new connection (the server's offers).
  std::string Opening();
  // Takes received bytes: the caller's data is appended to `data`, answers
  // to the peer's negotiation to `reply`.
  void Receive(const uint8_t* bytes, size_t count, std::string& data, std::string& reply);
  // One data byte for the peer, with 0xFF doubled.
  static void Encode(uint8_t byte, std::string& out);

 private:
  // Where the received stream stands: in data, just after a CR, after IAC,
  // after IAC and a verb (the option follows), inside a subnegotiation, and
  // after an IAC inside one.
  enum class State { Data, AfterCr, Command, Option, Sub, SubIac };
  static constexpr int kStateCount = 6;
  using Step = bool (TelnetFilter::*)(uint8_t byte, std::string& data, std::string& reply);
  static const Step kSteps[kStateCount];
  // Negotiation state of one option on one side.
  enum class Option : uint8_t { No, Yes, WantYes };

  void Negotiate(uint8_t verb, uint8_t option, std::string& reply);
  void Data(uint8_t byte, std::string& data);
  bool InData(uint8_t byte, std::string& data, std::string& reply);
  bool InAfterCr(uint8_t byte, std::string& data, std::string& reply);
  bool InCommand(uint8_t byte, std::string& data, std::string& reply);
  bool InOption(uint8_t byte, std::string& data, std::string& reply);
  bool InSub(uint8_t byte, std::string& data, std::string& reply);
  bool InSubIac(uint8_t byte, std::string& data, std::string& reply);
  static bool WeOffer(uint8_t option);
  static bool WeAccept(uint8_t option);

  Role role_;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  Option us_[256] = {};    // options the door performs (WILL/WONT it sends)
  Option them_[256] = {};  // options the peer performs (DO/DONT it sends)
};

}  // namespace pc::linux_lines
