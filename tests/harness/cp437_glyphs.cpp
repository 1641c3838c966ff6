#include "tests/harness/cp437_glyphs.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace harness {
namespace {

// The harness's own table, written out as a CP437 terminal shows the 256
// bytes, sixteen to a row, apart from the product's table so that a wrong
// glyph there cannot hide in both. Byte 0 shows as a blank, 0xFF as a
// no-break space.
constexpr const char* kGlyphRows[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    " !\"#$%&'()*+,-./",
    "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO",
    "PQRSTUVWXYZ[\\]^_",
    "`abcdefghijklmno",
    "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ",
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    "áíóúñÑªº¿⌐¬½¼¡«»",
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "αßΓπΣσµτΦΘΩδ∞φε∩",
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// Decodes the rows once; a row that is not sixteen glyphs is a fault of
// this file.
const std::array<char32_t, 256>& Glyphs() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int row = 0; row < 16; ++row) {
      const auto* p = reinterpret_cast<const unsigned char*>(kGlyphRows[row]);
      int column = 0;
      while (*p != 0) {
        char32_t code = *p;
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (extra > 0) code &= 0x3F >> extra;
        ++p;
        for (int k = 0; k < extra; ++k, ++p) code = (code << 6) | (*p & 0x3F);
        if (column >= 16) throw std::logic_error("a CP437 glyph row holds more than 16 glyphs");
        t[static_cast<size_t>(row * 16 + column++)] = code;
      }
      if (column != 16) throw std::logic_error("a CP437 glyph row holds fewer than 16 glyphs");
    }
    return t;
  }();
  return table;
}

const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    for (int b = 255; b >= 0; --b) t[Glyphs()[static_cast<size_t>(b)]] = static_cast<uint8_t>(b);
    t[U' '] = 0x20;
    t[0] = 0x20;
    // Look-alikes that other tables use for the same glyphs.
    t[0x03B2] = 0xE1;  // beta for sharp s
    t[0x2208] = 0xEE;  // element-of for epsilon
    t[0x03D5] = 0xED;  // phi symbol
    t[0x2205] = 0xED;  // empty set
    t[0x2126] = 0xEA;  // ohm sign
    t[0x00B5] = 0xE6;
    t[0x2300] = 0xED;
    t[0x25A0] = 0xFE;
    t[0x2219] = 0xF9;
    t[0x22C5] = 0xFA;
    t[0x2302] = 0x7F;
    t[0x2400] = 0x00;
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437Glyph(uint8_t byte) { return Glyphs()[byte]; }

uint8_t Cp437ByteOf(char32_t glyph) {
  const auto& table = ReverseTable();
  auto it = table.find(glyph);
  return it == table.end() ? static_cast<uint8_t>('?') : it->second;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) AppendUtf8(out, Cp437Glyph(b));
  return out;
}

std::string LogLine(const std::string& message) {
  std::string text;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\a') continue;
    if (message.compare(i, 2, "\r\n") == 0) {
      text += "\n";
      ++i;
      continue;
    }
    text += Cp437ToUtf8(message.substr(i, 1));
  }
  return text;
}

}  // namespace harness
