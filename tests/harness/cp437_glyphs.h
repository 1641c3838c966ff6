// Code page 437 as a CP437-capable terminal shows it: every byte has a glyph
// (bytes 0 to 31 and 127 included), and the harness converts both ways: the
// caller's bytes to UTF-8 before a terminal emulator sees them, and the
// glyphs on an emulated screen back to the bytes the door wrote.
#pragma once

#include <cstdint>
#include <string>

namespace harness {

// The Unicode code point of the glyph of a CP437 byte.
char32_t Cp437Glyph(uint8_t byte);

// The CP437 byte of a glyph; a few look-alike code points that terminals
// and tables use for the same glyph are accepted too. Blank (0) and an
// unknown code point give '?', except 0 which gives a blank.
uint8_t Cp437ByteOf(char32_t glyph);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code);

// Every byte as its glyph in UTF-8 (controls included).
std::string Cp437ToUtf8(const std::string& bytes);

// A local message as a headless door writes it to standard error: the
// text (no controls in it) as UTF-8, BELs left out, a CR LF as one LF.
std::string LogLine(const std::string& message);

}  // namespace harness
