// The door kit's string: at most 255 characters with their length, held in
// place (no heap). Any byte, NUL included, is a character.
#pragma once

#include <cstdint>

struct ShortString {
  uint8_t length;
  char text[255];
};

// Builders. Text past 255 characters is cut.
ShortString Str(const char* text);                   // a C string
ShortString Str(const char* text, int length);       // bytes
ShortString StrChar(char c);                         // one character
ShortString StrRepeat(char c, int count);
ShortString StrInt(int32_t value);                   // decimal, "-" when negative
ShortString StrIntRight(int32_t value, int width);   // right-aligned in at least width columns

void Append(ShortString& s, const ShortString& tail);
void Append(ShortString& s, const char* tail);
void AppendChar(ShortString& s, char c);
bool Equal(const ShortString& s, const char* text);  // same length, same characters
bool Equal(const ShortString& a, const ShortString& b);
// Characters from position `start` (0-based), at most `count`.
ShortString SubStr(const ShortString& s, int start, int count);

// A to Z for a to z, everything else unchanged.
ShortString UpperCase(const ShortString& text);
char UpCase(char c);

// The whole text as a signed 32-bit number: leading blanks, an optional sign,
// decimal digits or "$" and hex digits, to the end of the text. False (and 0)
// for anything else, an empty text included.
bool StrToInt32(const ShortString& text, int32_t& value);

// A NUL-terminated copy for pc/ calls that take C strings.
struct CString {
  char text[256];
};
CString ToCString(const ShortString& s);
