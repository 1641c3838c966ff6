// UTF-8 between a caller's terminal and the UART, for a line with the
// ",utf8" option: the door's CP437 bytes go out as UTF-8, and what the
// caller types in UTF-8 comes in as CP437 bytes. Everything the door keeps
// (wish.1 and every other file) stays CP437.
//
// Outgoing: bytes 0x00 to 0x7F as they are (control bytes stay controls),
// bytes 0x80 to 0xFF as the UTF-8 of their CP437 glyph (2 or 3 bytes, none
// of them 0xFF, so a telnet line has nothing to double in them).
// Incoming: ASCII as it is; a sequence whose character is one of the glyphs
// of 0x80 to 0xFF as that byte; every other character, and every broken,
// overlong or cut-off sequence, is dropped. A byte that breaks a sequence
// is taken afresh, so an Enter after a lone lead byte is never lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::linux_lines {

class Utf8Filter {
 public:
  // Longest UTF-8 form of one CP437 byte.
  static constexpr int kMaxEncoded = 3;

  // Writes byte `b` for the caller's terminal; returns the count (1 to 3).
  static int Encode(uint8_t b, uint8_t out[kMaxEncoded]);

  // Takes received bytes and appends the CP437 bytes of what they spell to
  // `out`; a sequence cut at the end waits for the next call.
  void Decode(const uint8_t* bytes, size_t count, std::string& out);

 private:
  void Take(uint8_t b, std::string& out);

  char32_t codePoint_ = 0;
  char32_t minimum_ = 0;  // below it the sequence was overlong
  int needed_ = 0;        // continuation bytes still to come
};

}  // namespace pc::linux_lines
