// The harness's own screens, checked first: if they mis-read a cell, every
// black-box comparison above them is meaningless.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::ScreenKind;
using harness::VirtualScreen;

TEST(CallerScreen, ClearScreenAlsoHomesTheCursor) {
  VirtualScreen s(ScreenKind::kCaller);
  s.Feed("abc\x1b[5;5Hdef\x1b[2Jx");
  EXPECT_EQ(s.Char(1, 1), 'x');
  EXPECT_TRUE(s.RowBlank(5));
  s.Feed("\x0cy");  // a form feed clears and homes too
  EXPECT_EQ(s.Char(1, 1), 'y');
}

TEST(CallerScreen, WritingColumn80WrapsAtOnce) {
  VirtualScreen s(ScreenKind::kCaller);
  s.Feed("\x1b[1;80HA\r\nB");
  EXPECT_EQ(s.Char(80, 1), 'A');
  EXPECT_EQ(s.Char(1, 3), 'B') << s.Dump();
  // At the bottom right the screen scrolls at once.
  s.Feed("\x1b[25;80HZ");
  EXPECT_EQ(s.Char(80, 24), 'Z') << s.Dump();
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST(CallerScreen, Cp437BytesAndPcColours) {
  VirtualScreen s(ScreenKind::kCaller);
  s.Feed("\x1b[0;1;31;40m\xDA\x1b[0;5;1;37;44m\xFE\x1b[0;30;47m \x1b[0;32;40m\xB3\x1b[0;36;46m\x01");
  EXPECT_EQ(s.Char(1, 1), 0xDA);
  EXPECT_EQ(s.Attribute(1, 1), 0x0C);
  EXPECT_EQ(s.Char(2, 1), 0xFE);
  EXPECT_EQ(s.Attribute(2, 1), 0x9F);
  EXPECT_EQ(s.Attribute(3, 1), 0x70);
  EXPECT_EQ(s.Char(4, 1), 0xB3);
  EXPECT_EQ(s.Attribute(4, 1), 0x02);
  // A control byte still acts as a control for the caller's terminal.
  EXPECT_EQ(s.Char(5, 1), ' ');
}

// The harness's own CP437 table: a glyph for every byte, none of them a
// control, each read back as its byte.
TEST(HarnessCp437, EveryByteHasItsOwnGlyphAndReadsBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = harness::Cp437Glyph(static_cast<uint8_t>(b));
    EXPECT_GE(glyph, 0x20u) << b;
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << b;
    if (b != 0) {
      EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " repeats a glyph";
      EXPECT_EQ(harness::Cp437ByteOf(glyph), b);
    }
  }
  EXPECT_EQ(harness::Cp437ToUtf8("\x01\xB3\xC4\xDB\xE1\xFE"), "\u263A\u2502\u2500\u2588\u00DF\u25A0");
}

TEST(SysopScreen, GlyphsAndColoursAsAnXtermShowsThem) {
  VirtualScreen s(ScreenKind::kSysop);
  s.Feed("\x1b[1;1H\x1b[0;34;47m\xE2\x94\x8C\x1b[38;5;11;48;5;4m\xE2\x96\xA0\x1b[0;91m\xE2\x98\xBA");
  EXPECT_EQ(s.Char(1, 1), 0xDA);
  EXPECT_EQ(s.Attribute(1, 1), 0x71);
  EXPECT_EQ(s.Char(2, 1), 0xFE);
  EXPECT_EQ(s.Attribute(2, 1), 0x1E);
  EXPECT_EQ(s.Char(3, 1), 0x01);
  EXPECT_EQ(s.Attribute(3, 1), 0x0C);
}

}  // namespace
