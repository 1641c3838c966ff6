// The UTF-8 filter of a ",utf8" line: every CP437 byte out as its glyph
// (controls as they are), and UTF-8 in as CP437, with what has no CP437
// form and every broken sequence dropped without harm to what follows.
#include "pc/linux/utf8_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pc/linux/cp437.h"

namespace {

using pc::linux_lines::Utf8Filter;

std::string Encoded(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    uint8_t bytes[Utf8Filter::kMaxEncoded];
    const int n = Utf8Filter::Encode(static_cast<uint8_t>(c), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return out;
}

std::string Decoded(const std::string& utf8) {
  Utf8Filter filter;
  std::string out;
  filter.Decode(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), out);
  return out;
}

TEST(Utf8Filter, ControlsAndAsciiGoOutAsTheyAre) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(Encoded(std::string(1, static_cast<char>(b))), std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(Utf8Filter, HighBytesGoOutAsTheirGlyphs) {
  EXPECT_EQ(Encoded("\x82"), "\u00E9");    // é
  EXPECT_EQ(Encoded("\xE1"), "\u00DF");    // ß
  EXPECT_EQ(Encoded("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(Encoded("\xFE"), "\u25A0");
  EXPECT_EQ(Encoded("\xFF"), "\u00A0");
  // Never a 0xFF that a telnet line would have to double.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string out = Encoded(std::string(1, static_cast<char>(b)));
    EXPECT_GE(out.size(), 2u) << b;
    EXPECT_EQ(out.find('\xFF'), std::string::npos) << b;
  }
}

// Every high byte comes back as itself from the glyph it was sent as.
TEST(Utf8Filter, EveryGlyphOfAHighByteComesBackAsTheByte) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Decoded(Encoded(byte)), byte) << b;
  }
}

struct DecodeCase {
  const char* name;
  std::string typed;
  std::string stored;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

const DecodeCase kDecodeCases[] = {
    {"Ascii", "abc\r\x1b[A\x7f\x08", "abc\r\x1b[A\x7f\x08"},
    {"EAcuteAndSharpS", "caf\xC3\xA9 Stra\xC3\x9F" "e", "caf\x82 Stra\xE1" "e"},
    {"BoxDrawing", "\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD"},
    // The pictures of the control bytes never become controls.
    {"SmileyAndHouseDropped", "a\xE2\x98\xBA" "b\xE2\x8C\x82" "c", "abc"},
    {"NoCp437FormDropped", "1\xE2\x82\xAC" "2\xF0\x9F\x98\x80" "3\xC4\x80" "4", "1234"},
    {"StrayContinuationDropped", "x\xA9y\x80\xBFz", "xyz"},
    // A lead byte whose sequence breaks off: the byte that broke it counts.
    {"LeadThenAscii", "x\xC3y", "xy"},
    {"LeadThenEnter", "ab\xC3\r", "ab\r"},
    {"ThreeByteCutByAscii", "\xE2\x95q", "q"},
    {"LeadThenLead", "\xC3\xC3\xA9", "\x82"},
    {"OverlongAsciiDropped", "\xC0\xAF\xC1\x8D\xE0\x80\x8D\xF0\x80\x80\x8D!", "!"},
    {"SurrogateDropped", "\xED\xA0\x80ok", "ok"},
    {"BeyondUnicodeDropped", "\xF4\x90\x80\x80\xF5\x80\x80\x80\xFF\xFEok", "ok"},
    {"Cp437BytesSentRawDropped", "\x82\xE1z", "z"},
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, StoresTheCp437Bytes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Decoded(c.typed), c.stored);
  // The same, a byte at a time: a sequence split between reads waits.
  Utf8Filter filter;
  std::string out;
  for (char ch : c.typed) {
    const uint8_t b = static_cast<uint8_t>(ch);
    filter.Decode(&b, 1, out);
  }
  EXPECT_EQ(out, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Decode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
