#include "tests/harness/cp437_glyphs.h"

#include <unordered_map>

#include "pc/linux/cp437.h"

namespace harness {
namespace {


const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    for (int b = 255; b >= 0; --b) t[pc::Cp437CodePoint(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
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

// The glyphs are the host's own table, the one its renderer draws with.
char32_t Cp437Glyph(uint8_t byte) { return pc::Cp437CodePoint(byte); }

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
