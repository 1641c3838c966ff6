#include "pc/linux/utf8_filter.h"

#include "pc/linux/cp437.h"

namespace pc::linux_lines {

int Utf8Filter::Encode(uint8_t b, uint8_t out[kMaxEncoded]) {
  if (b < 0x80) {
    out[0] = b;
    return 1;
  }
  char utf8[4];
  const int length = Cp437Utf8(b, utf8);
  for (int i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(utf8[i]);
  return length;
}

void Utf8Filter::Decode(const uint8_t* bytes, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i) Take(bytes[i], out);
}

void Utf8Filter::Take(uint8_t b, std::string& out) {
  if (needed_ > 0) {
    if ((b & 0xC0) == 0x80) {
      codePoint_ = (codePoint_ << 6) | (b & 0x3Fu);
      if (--needed_ > 0) return;
      const bool valid = codePoint_ >= minimum_ && codePoint_ <= 0x10FFFF &&
                         (codePoint_ < 0xD800 || codePoint_ > 0xDFFF);
      const int cp437 = valid ? Cp437FromGlyph(codePoint_) : -1;
      if (cp437 >= 0) out += static_cast<char>(cp437);
      return;
    }
    needed_ = 0;  // the sequence is broken: drop it and take this byte afresh
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    codePoint_ = b & 0x1Fu;
    minimum_ = 0x80;
    needed_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    codePoint_ = b & 0x0Fu;
    minimum_ = 0x800;
    needed_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    codePoint_ = b & 0x07u;
    minimum_ = 0x10000;
    needed_ = 3;
  }
  // A stray continuation byte and the bytes that never start a sequence
  // (0xC0, 0xC1, 0xF5 to 0xFF) are dropped.
}

}  // namespace pc::linux_lines
