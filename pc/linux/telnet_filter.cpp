#include "pc/linux/telnet_filter.h"

namespace pc::linux_lines {

namespace {
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;

void Put(std::string& out, uint8_t a, uint8_t b, uint8_t c) {
  out.push_back(static_cast<char>(a));
  out.push_back(static_cast<char>(b));
  out.push_back(static_cast<char>(c));
}
}  // namespace

TelnetFilter::TelnetFilter(Role role) : role_(role) {}

bool TelnetFilter::WeOffer(uint8_t option) {
  return option == kOptionEcho || option == kOptionSuppressGoAhead || option == kOptionBinary;
}

bool TelnetFilter::WeAccept(uint8_t option) {
  // Echo is offered but not accepted: a peer's WILL ECHO is answered with DONT.
  return option == kOptionSuppressGoAhead || option == kOptionBinary;
}

std::string TelnetFilter::Opening() {
  std::string out;
  if (role_ != Role::Server) return out;
  for (uint8_t option : {kOptionEcho, kOptionSuppressGoAhead, kOptionBinary}) {
    Put(out, kIac, kWill, option);
    // WantYes marks a request in flight, so the peer's DO is taken as its answer and not answered
    // again.
    us_[option] = Option::WantYes;
  }
  Put(out, kIac, kDo, kOptionBinary);
  them_[kOptionBinary] = Option::WantYes;
  return out;
}

void TelnetFilter::Encode(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (byte == kIac) out.push_back(static_cast<char>(kIac));
}

void TelnetFilter::Data(uint8_t byte, std::string& data) {
  data.push_back(static_cast<char>(byte));
  // Also leaves Command after an escaped 0xFF. In CR CR LF the second CR re-enters AfterCr, so two
  // CRs come out and the LF is dropped.
  state_ = byte == kCr ? State::AfterCr : State::Data;
}

// One step per state, in the order of State: each takes one received byte,
// sets the next state, and is true when the byte is to be taken again in
// that state.
const TelnetFilter::Step TelnetFilter::kSteps[kStateCount] = {
    &TelnetFilter::InData,   &TelnetFilter::InAfterCr, &TelnetFilter::InCommand,
    &TelnetFilter::InOption, &TelnetFilter::InSub,     &TelnetFilter::InSubIac,
};

void TelnetFilter::Receive(const uint8_t* bytes, size_t count, std::string& data, std::string& reply) {
  for (size_t i = 0; i < count; ++i) {
    while ((this->*kSteps[static_cast<int>(state_)])(bytes[i], data, reply)) {
    }
  }
}

bool TelnetFilter::InData(uint8_t b, std::string& data, std::string&) {
  if (b == kIac) {
    state_ = State::Command;
  } else {
    Data(b, data);
  }
  return false;
}

bool TelnetFilter::InAfterCr(uint8_t b, std::string&, std::string&) {
  state_ = State::Data;
  return b != kNul && b != kLf;  // CR NUL and CR LF are one CR
}

bool TelnetFilter::InCommand(uint8_t b, std::string& data, std::string&) {
  if (b == kIac) {
    Data(b, data);  // IAC IAC: the data byte 0xFF
  } else if (b >= kWill && b <= kDont) {
    verb_ = b;
    state_ = State::Option;
  } else if (b == kSb) {
    state_ = State::Sub;
  } else {
    state_ = State::Data;  // NOP, GA, AYT, BRK and the like: dropped
  }
  return false;
}

bool TelnetFilter::InOption(uint8_t b, std::string&, std::string& reply) {
  Negotiate(verb_, b, reply);
  state_ = State::Data;
  return false;
}

bool TelnetFilter::InSub(uint8_t b, std::string&, std::string&) {
  if (b == kIac) state_ = State::SubIac;
  return false;
}

bool TelnetFilter::InSubIac(uint8_t b, std::string&, std::string&) {
  if (b == kIac) {
    state_ = State::Sub;  // an escaped 0xFF inside the subnegotiation
    return false;
  }
  if (b == kSe) {
    state_ = State::Data;
    return false;
  }
  // A broken subnegotiation: it ends here, and this byte is taken as the
  // command it names, so a peer can never swallow the stream.
  state_ = State::Command;
  return true;
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string& reply) {
  // The sequence is still removed from the data, but nothing is answered.
  if (role_ != Role::Server) return;  // the BBS negotiated this stream already
  switch (verb) {
    case kDo:
      // Silence on a state already agreed keeps two ends from acknowledging each other endlessly.
      if (us_[option] == Option::Yes) break;
      if (us_[option] == Option::WantYes) {
        us_[option] = Option::Yes;
      } else if (WeOffer(option)) {
        us_[option] = Option::Yes;
        Put(reply, kIac, kWill, option);
      } else {
        Put(reply, kIac, kWont, option);
      }
      break;
    case kDont:
      // Only an option in force is acknowledged; a DONT that refuses our pending WILL just clears
      // it.
      if (us_[option] == Option::Yes) Put(reply, kIac, kWont, option);
      us_[option] = Option::No;
      break;
    case kWill:
      if (them_[option] == Option::Yes) break;
      if (them_[option] == Option::WantYes) {
        them_[option] = Option::Yes;
      } else if (WeAccept(option)) {
        them_[option] = Option::Yes;
        Put(reply, kIac, kDo, option);
      } else {
        Put(reply, kIac, kDont, option);
      }
      break;
    case kWont:
      if (them_[option] == Option::Yes) Put(reply, kIac, kDont, option);
      them_[option] = Option::No;
      break;
    default:
      break;
  }
}

}  // namespace pc::linux_lines
