/*
 * Feeds terminal input bytes to the key decoder and compares the PC keys that come out, where an
 * extended key is a zero byte followed by its scan code. The table cases share a helper that
 * starts a fresh decoder, feeds the whole input and then ends the wait, since a lone ESC looks
 * like the start of a sequence until time has passed. Ctrl-C is reported in a flag beside the
 * keys.
 */
#include "pc/linux/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Decoded {
  std::string keys;
  bool ctrlBreak = false;
};

// Feeds the bytes, then lets the ESC wait run out.
Decoded Decode(const std::string& bytes, bool expire = true) {
  pc::KeyDecoder decoder;
  Decoded d;
  for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c), d.keys, d.ctrlBreak);
  if (expire) decoder.Expire(d.keys);
  // This must hold without the expiry too, so input decoded that way has to finish its own last
  // sequence.
  EXPECT_FALSE(decoder.Pending());
  return d;
}

// The zero is made by count because a C string literal would end at it; Ext(59), F1, is the bytes
// 0 and 59.
std::string Ext(uint8_t scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

TEST(KeyDecoder, SequencesGiveThePcKeys) {
  struct Case {
    std::string bytes;
    std::string keys;
  };
  // Modifiers are dropped, so "\x1b[1;2P" gives plain F1. When time runs out, an unfinished
  // "\x1b[" gives nothing but "\x1bO" becomes Alt-O. Some literals are split because a hex escape
  // swallows every hex digit after it: "\x1ba" would be a single escape.
  const Case cases[] = {
      // Function keys: VT220/xterm, SS3, the Linux console, rxvt.
      {"\x1bOP", Ext(59)},     {"\x1bOQ", Ext(60)},     {"\x1bOR", Ext(61)},
      {"\x1bOS", Ext(62)},     {"\x1b[11~", Ext(59)},   {"\x1b[12~", Ext(60)},
      {"\x1b[13~", Ext(61)},   {"\x1b[14~", Ext(62)},   {"\x1b[15~", Ext(63)},
      {"\x1b[17~", Ext(64)},   {"\x1b[18~", Ext(65)},   {"\x1b[19~", Ext(66)},
      {"\x1b[20~", Ext(67)},   {"\x1b[21~", Ext(68)},   {"\x1b[23~", Ext(133)},
      {"\x1b[24~", Ext(134)},  {"\x1b[[A", Ext(59)},    {"\x1b[[E", Ext(63)},
      {"\x1b[17^", Ext(64)},   {"\x1b[1;2P", Ext(59)},  {"\x1b[17;5~", Ext(64)},
      // Cursor and editing keys.
      {"\x1b[A", Ext(72)},     {"\x1b[B", Ext(80)},     {"\x1b[C", Ext(77)},
      {"\x1b[D", Ext(75)},     {"\x1bOA", Ext(72)},     {"\x1bOD", Ext(75)},
      {"\x1b[H", Ext(71)},     {"\x1b[F", Ext(79)},     {"\x1bOH", Ext(71)},
      {"\x1bOF", Ext(79)},     {"\x1b[1~", Ext(71)},    {"\x1b[4~", Ext(79)},
      {"\x1b[7~", Ext(71)},    {"\x1b[8~", Ext(79)},    {"\x1b[5~", Ext(73)},
      {"\x1b[6~", Ext(81)},    {"\x1b[2~", Ext(82)},    {"\x1b[3~", Ext(83)},
      {"\x1b[1;5C", Ext(77)},  {"\x1b[Z", Ext(15)},
      // Alt with a letter or digit.
      {"\x1b" "a", Ext(30)},   {"\x1b" "d", Ext(32)},   {"\x1b" "D", Ext(32)},
      {"\x1bq", Ext(16)},      {"\x1bz", Ext(44)},      {"\x1bm", Ext(50)},
      {"\x1b" "1", Ext(120)},  {"\x1b" "0", Ext(129)},  {"\x1bO", Ext(24)},
      // Plain keys.
      {"\x1b", "\x1b"},        {"\x1b\x1b", "\x1b\x1b"}, {"\r", "\r"},
      {"\n", "\r"},            {"\r\n", "\r"},          {"\x7f", "\b"},
      {"\b", "\b"},            {"\t", "\t"},            {"hi", "hi"},
      {"\x1bOM", "\r"},        {"\x1bOq", "1"},
      // UTF-8 of a CP437 glyph gives its byte.
      {"\xc3\xa9", "\x82"},    {"\xe2\x96\x91", "\xb0"},
      // Unknown or unusable sequences give nothing.
      {"\x1b[99~", ""},        {"\x1b[?1;2c", ""},      {"\x1b[<0;3;4M", ""},
      {"\x1b[200~x", "x"},     {"\x1b[I", ""},          {"\x1b[5X", ""},
      {"\x1b[", ""},           {"\x1b[1;2", ""},        {"\xff\x80", ""},
      {"\xe2\x98\xba", ""},    {std::string(1, '\0') + "a", "a"},
      // A byte that cannot continue a sequence ends it and counts itself.
      {"\x1b[1\r", "\r"},      {"\x1b[\x1b[A", Ext(72)}, {"\x1b\r", "\x1b\r"},
      {"\x1b.", "\x1b."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes).keys, c.keys) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, AnEscWaitsUntilItsTimeRunsOut) {
  pc::KeyDecoder decoder;
  std::string keys;
  bool ctrlBreak = false;
  decoder.Feed(0x1b, keys, ctrlBreak);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(keys, "");
  decoder.Expire(keys);
  EXPECT_EQ(keys, "\x1b");
  // After the lone ESC, the next bytes decode from the start.
  decoder.Feed('d', keys, ctrlBreak);
  // Had the ESC still been pending, this d would have become Alt-D, a zero byte and 32.
  EXPECT_EQ(keys, "\x1b" "d");
}

TEST(KeyDecoder, CtrlCPlaysCtrlBreakAndIsNoKey) {
  Decoded d = Decode("a\x03" "b");
  EXPECT_TRUE(d.ctrlBreak);
  EXPECT_EQ(d.keys, "ab");
  // Ctrl-C counts even inside an unfinished sequence.
  EXPECT_TRUE(Decode("\x1b[1\x03").ctrlBreak);
  // The digit 3 is byte 0x33, not the 0x03 of Ctrl-C.
  EXPECT_FALSE(Decode("\x1b[3~").ctrlBreak);
}

TEST(KeyDecoder, LongGarbageNeverHangsOrLeaksSequenceBytes) {
  std::string bytes = "\x1b[";
  bytes += std::string(5000, '1');
  bytes += "~x";
  // Runs without the expiry, so the ~ itself must end the overlong sequence for the x to arrive as
  // a key.
  Decoded d = Decode(bytes, false);
  EXPECT_EQ(d.keys, "x");
}

TEST(KeyDecoder, AltScanCodesFollowThePcKeyboard) {
  const char* rowQ = "qwertyuiop";
  // Scan codes run along each keyboard row, so the position gives the code: q is 16, e is 18, p is
  // 25.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pc::AltScanCode(static_cast<uint8_t>(rowQ[i])), 16 + i);
  const char* rowA = "asdfghjkl";
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pc::AltScanCode(static_cast<uint8_t>(rowA[i])), 30 + i);
  const char* rowZ = "zxcvbnm";
  for (int i = 0; i < 7; ++i) EXPECT_EQ(pc::AltScanCode(static_cast<uint8_t>(rowZ[i])), 44 + i);
  // Zero is the answer for a character with no Alt code.
  EXPECT_EQ(pc::AltScanCode('!'), 0);
}

}  // namespace
