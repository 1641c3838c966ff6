/*
 * Checks the PC character set's glyph table from two sides, exact code points and UTF-8 for
 * sampled bytes, then rules that must hold for bytes 1 to 255.
 */
#include "pc/linux/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The string is built from the returned length, so the buffer needs no terminator; 0xC4, for one,
// gives three bytes.
std::string Utf8Of(uint8_t b) {
  char out[4];
  int n = pc::Cp437Utf8(b, out);
  return std::string(out, static_cast<size_t>(n));
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t codePoint;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, U' ', " "},         {0x01, U'\u263A', "\u263A"}, {0x03, U'\u2665', "\u2665"},
      {0x07, U'\u2022', "\u2022"}, {0x0A, U'\u25D9', "\u25D9"}, {0x0D, U'\u266A', "\u266A"},
      {0x1B, U'\u2190', "\u2190"}, {'A', U'A', "A"},           {0x7F, U'\u2302', "\u2302"},
      {0x80, U'\u00C7', "\u00C7"}, {0xB0, U'\u2591', "\u2591"}, {0xC4, U'\u2500', "\u2500"},
      {0xDB, U'\u2588', "\u2588"}, {0xE1, U'\u00DF', "\u00DF"}, {0xFE, U'\u25A0', "\u25A0"},
      {0xFF, U'\u00A0', "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::Cp437CodePoint(c.byte), c.codePoint) << int(c.byte);
    EXPECT_EQ(Utf8Of(c.byte), c.utf8) << int(c.byte);
  }
}

TEST(Cp437, NoByteIsAControlAndEveryGlyphIsItsOwn) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shows as a space, as 0x20 does, and would fail the uniqueness
  // check.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = pc::Cp437CodePoint(static_cast<uint8_t>(b));
    EXPECT_GE(cp, 0x20u) << b;
    // DEL and the C1 controls are barred; 0xFF just passes with U+00A0.
    EXPECT_FALSE(cp >= 0x7F && cp < 0xA0) << b;
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    // No UTF-8 byte of a glyph is a C0 control or ESC.
    for (char c : Utf8Of(static_cast<uint8_t>(b))) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << b;
  }
}

}  // namespace
