// The telnet filter: what reaches the UART from a telnet stream, what the
// door answers as a server and as a passive end, and 0xFF going out.
#include "pc/linux/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::linux_lines::TelnetFilter;

struct Result {
  std::string data, reply;
};

// The filter is the caller's, so its state lives on from one Feed to the next, while data and
// reply start empty and hold just what this one call produced.
Result Feed(TelnetFilter& filter, const std::string& bytes) {
  Result r;
  filter.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r.data, r.reply);
  return r;
}

// These are strings rather than chars so that + joins them into sequences. A hex escape takes in
// the hex digits after it, which is why "a\xFF" "b" is written in two pieces.
const std::string IAC = "\xFF";
const std::string WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE", SB = "\xFA", SE = "\xF0";

TEST(TelnetFilter, IncomingCommandsAreStrippedAndLineEndsFolded) {
  struct Case {
    const char* name;
    std::string in, data;
  };
  // Some rows turn on what stands right before a byte. In CR CR LF the second CR swallows the LF,
  // but a command between CR and LF parts the pair and the LF stays. In the last row WILL ends the
  // open subnegotiation and still takes its own option byte 01, so q alone is left.
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"escaped 0xFF", "a" + IAC + IAC + "b", "a\xFF" "b"},
      {"NOP and GA", "a" + IAC + "\xF1" + IAC + "\xF9" + "b", "ab"},
      {"negotiation", IAC + WILL + "\x18" + "x" + IAC + DO + "\x01" + "y", "xy"},
      {"subnegotiation", "a" + IAC + SB + "\x18\x00" "xterm" + IAC + SE + "b", "ab"},
      {"0xFF inside a subnegotiation", IAC + SB + "\x1F" + IAC + IAC + "\x50" + IAC + SE + "z", "z"},
      {"CR NUL", std::string("a\r\0b", 4), "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"lone LF", "a\nb", "a\nb"},
      {"CR then command", "\r" + IAC + "\xF1" + "\n", "\r\n"},
      {"broken subnegotiation ends at the next command", IAC + SB + "\x18" + IAC + WILL + "\x01" + "q", "q"},
  };
  // A new filter for each row keeps a pending CR or an open command from leaking into the next
  // one.
  for (const Case& c : cases) {
    TelnetFilter filter(TelnetFilter::Role::Passive);
    Result r = Feed(filter, c.in);
    EXPECT_EQ(r.data, c.data) << c.name;
    EXPECT_EQ(r.reply, "") << c.name;
  }
}

TEST(TelnetFilter, StateCarriesAcrossReads) {
  TelnetFilter filter(TelnetFilter::Role::Passive);
  std::string data;
  // One byte per call. The NUL is kept because 0xFF, not CR, came just before it.
  for (char c : "x\r" + IAC + SB + "\x18" + IAC + SE + IAC + IAC + std::string(1, '\0') + "y") {
    data += Feed(filter, std::string(1, c)).data;
  }
  EXPECT_EQ(data, std::string("x\r\xFF\0y", 5));
}

TEST(TelnetFilter, PassiveEndNeverNegotiates) {
  TelnetFilter filter(TelnetFilter::Role::Passive);
  EXPECT_EQ(filter.Opening(), "");
  EXPECT_EQ(Feed(filter, IAC + DO + "\x1F" + IAC + WILL + "\x01" + IAC + DONT + "\x00").reply, "");
}

TEST(TelnetFilter, ServerOffersCharacterModeAndRefusesTheRest) {
  TelnetFilter filter(TelnetFilter::Role::Server);
  // Option 0 is built with std::string(1, '\0') because a plain literal would end at its NUL.
  EXPECT_EQ(filter.Opening(), IAC + WILL + "\x01" + IAC + WILL + "\x03" + IAC + WILL + std::string(1, '\0') +
                                  IAC + DO + std::string(1, '\0'));
  struct Step {
    std::string in, reply;
  };
  // One filter takes the steps in order, so each reply depends on those before it. WILL 03 turns
  // the option on, hence the later WONT 03 is answered; option 18 was refused, so its WONT gets
  // nothing.
  const Step steps[] = {
      {IAC + DO + "\x01", ""},                       // the answer to our offer
      {IAC + DO + "\x03" + IAC + DO + std::string(1, '\0'), ""},
      {IAC + WILL + std::string(1, '\0'), ""},       // binary the other way, as asked
      {IAC + WILL + "\x03", IAC + DO + "\x03"},      // accepted
      {IAC + WILL + "\x03", ""},                     // already on: no loop
      {IAC + WILL + "\x18", IAC + DONT + "\x18"},    // terminal type: refused
      {IAC + DO + "\x1F", IAC + WONT + "\x1F"},      // window size: refused
      {IAC + DONT + "\x01", IAC + WONT + "\x01"},    // echo off when asked
      {IAC + DONT + "\x01", ""},                     // already off
      {IAC + WONT + "\x18", ""},
      {IAC + WONT + "\x03", IAC + DONT + "\x03"},
  };
  for (const Step& s : steps) EXPECT_EQ(Feed(filter, s.in).reply, s.reply);
}

TEST(TelnetFilter, OutgoingIacIsDoubled) {
  std::string out;
  // Encode appends to out: four bytes become five, and the CR gets no extra NUL.
  for (uint8_t b : {uint8_t{'a'}, uint8_t{0xFF}, uint8_t{'\r'}, uint8_t{0}}) TelnetFilter::Encode(b, out);
  EXPECT_EQ(out, std::string("a\xFF\xFF\r\0", 5));
}

}  // namespace
