/*
 * Builds, joins, compares and parses counted strings held by value, with no state shared between
 * calls. Builders funnel into the length-taking Str or set the length themselves, and each keeps
 * it within 0 to 255, so a result that is too long is cut silently. Bytes past the length are
 * never set, so code must read only the first `length` characters.
 */
#include "door/short_string.h"

#include <cstring>

ShortString Str(const char* text, int length) {
  ShortString s;
  if (length < 0) length = 0;
  if (length > 255) length = 255;
  s.length = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(s.text, text, static_cast<size_t>(length));
  return s;
}

ShortString Str(const char* text) { return Str(text, static_cast<int>(std::strlen(text))); }

ShortString StrChar(char c) { return Str(&c, 1); }

ShortString StrRepeat(char c, int count) {
  ShortString s;
  if (count < 0) count = 0;
  if (count > 255) count = 255;
  s.length = static_cast<uint8_t>(count);
  std::memset(s.text, c, static_cast<size_t>(count));
  return s;
}

ShortString StrInt(int32_t value) {
  char digits[12];
  int n = 0;
  // Negating in unsigned arithmetic keeps -2147483648 defined: its magnitude 2147483648 fits
  // uint32_t but not int32_t.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    // Digits come out lowest first, so 120 is stored as "021" and the last loop copies it
    // backwards. Ten digits at most fit the array.
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortString s;
  s.length = 0;
  if (value < 0) s.text[s.length++] = '-';
  while (n > 0) s.text[s.length++] = digits[--n];
  return s;
}

ShortString StrIntRight(int32_t value, int width) {
  ShortString digits = StrInt(value);
  // A number wider than `width` makes the count negative, which StrRepeat turns into no padding,
  // so no digits are lost.
  ShortString s = StrRepeat(' ', width - digits.length);
  Append(s, digits);
  return s;
}

void Append(ShortString& s, const ShortString& tail) {
  int room = 255 - s.length;
  int n = tail.length < room ? tail.length : room;
  std::memcpy(s.text + s.length, tail.text, static_cast<size_t>(n));
  s.length = static_cast<uint8_t>(s.length + n);
}

void Append(ShortString& s, const char* tail) { Append(s, Str(tail)); }

void AppendChar(ShortString& s, char c) {
  if (s.length < 255) s.text[s.length++] = c;
}

bool Equal(const ShortString& a, const ShortString& b) {
  return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

bool Equal(const ShortString& s, const char* text) { return Equal(s, Str(text)); }

ShortString SubStr(const ShortString& s, int start, int count) {
  if (start < 0) start = 0;
  if (start >= s.length || count <= 0) return Str("", 0);
  // Comparing with the remainder avoids start + count, which could overflow for a huge count.
  if (count > s.length - start) count = s.length - start;
  return Str(s.text + start, count);
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

ShortString UpperCase(const ShortString& text) {
  ShortString s = text;
  for (int i = 0; i < s.length; ++i) s.text[i] = UpCase(s.text[i]);
  return s;
}

bool StrToInt32(const ShortString& text, int32_t& value) {
  // Set first so that every failing return leaves 0 behind.
  value = 0;
  int i = 0;
  while (i < text.length && text.text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.length && (text.text[i] == '+' || text.text[i] == '-')) {
    negative = text.text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.length && text.text[i] == '$') {
    hex = true;
    ++i;
  }
  // Catches empty or blank text and a lone sign or "$".
  if (i >= text.length) return false;
  int64_t magnitude = 0;
  for (; i < text.length; ++i) {
    char c = text.text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // The limit is tested after each digit, so the 64-bit value cannot overflow however long the
    // text is.
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    // A hexadecimal number may use all 32 bits ($FFFFFFFF is -1).
    if (magnitude > (hex ? 0xFFFFFFFFLL : 0x80000000LL)) return false;
  }
  if (hex) {
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Wraps modulo 2^32: "-$1" becomes $FFFFFFFF, which is -1.
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  // The loop lets 2147483648 through for the negative case only; without a minus sign it is
  // refused here.
  if (!negative && magnitude > 0x7FFFFFFFLL) return false;
  value = negative ? static_cast<int32_t>(-magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

CString ToCString(const ShortString& s) {
  CString c;
  std::memcpy(c.text, s.text, s.length);
  c.text[s.length] = '\0';
  return c;
}
