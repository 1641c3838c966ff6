// Code page 437: the glyph the PC's video hardware shows for every byte,
// as a Unicode code point and as UTF-8. Bytes 0 to 31 and 127 are their
// CP437 pictures (smiley, hearts, arrows, the house), never controls.
#pragma once

#include <cstdint>

namespace pc {

// The Unicode code point of the glyph of byte b (byte 0 is a blank).
char32_t Cp437CodePoint(uint8_t b);

// Writes the glyph of byte b as UTF-8 to out; returns its length (1 to 3).
int Cp437Utf8(uint8_t b, char out[4]);

// The byte 0x80 to 0xFF whose glyph is `codePoint`; -1 when none is. (The
// pictures of the control bytes are left out: a caller typing one must not
// send a control.)
int Cp437FromGlyph(char32_t codePoint);

// Encodes any code point below 0x110000 as UTF-8; returns its length (1-4).
int Utf8Encode(char32_t codePoint, char out[4]);

}  // namespace pc
