/*
 * Turns screen contents into gtest results whose failure messages carry the evidence: the cells
 * concerned, their attributes in hex and a dump of the screen. Screen bytes are CP437, so they are
 * converted to UTF-8 before they go into a message. The screens are only read, so a check can be
 * repeated while a test pumps its door.
 */
#include "tests/harness/screen_checks.h"

#include <cstdio>

#include "tests/harness/cp437_glyphs.h"

namespace harness {

std::string Printable(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char b : bytes) {
    // The backslash is escaped too, so the output is unambiguous: an ESC byte gives \x1B, while
    // those four characters typed as text give \x5Cx1B.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

::testing::AssertionResult SameCells(const VirtualScreen& a, const VirtualScreen& b, int firstRow,
                                     int lastRow) {
  std::string diff;
  int differences = 0;
  char line[160];
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= VirtualScreen::kColumns; ++column) {
      uint8_t ca = a.Char(column, row), cb = b.Char(column, row);
      // On a blank, 1F and 17 pass as the same look, since both leave 10 under the F0 mask; 1F and
      // 9F do not, because the mask keeps the blink bit.
      uint8_t aa = a.Attribute(column, row), ab = b.Attribute(column, row);
      // A blank shows its background only; its foreground is not visible.
      bool sameLook = ca == cb && (aa == ab || (ca == ' ' && (aa & 0xF0) == (ab & 0xF0)));
      // The count goes up for each differing cell, but only the first 12 are described, so the
      // total in the message stays right while the list stays short.
      if (!sameLook && ++differences <= 12) {
        std::snprintf(line, sizeof line, "  (%d,%d): '%s' attr %02X vs '%s' attr %02X\n", column,
                      row, Cp437ToUtf8(std::string(1, static_cast<char>(ca))).c_str(), aa,
                      Cp437ToUtf8(std::string(1, static_cast<char>(cb))).c_str(), ab);
        diff += line;
      }
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " cells differ in rows " << firstRow
                                       << "-" << lastRow << ":\n"
                                       << diff << "first screen:\n"
                                       << a.Dump() << "second screen:\n"
                                       << b.Dump();
}

::testing::AssertionResult ShowsInColour(const VirtualScreen& screen, int column, int row,
                                         const std::string& text, uint8_t attribute) {
  std::string shown = screen.Text(column, row, static_cast<int>(text.size()));
  // Text cuts at the right edge, so a text that would run past it comes back shorter and fails
  // here, before its attributes are looked at.
  if (shown != text) {
    return ::testing::AssertionFailure()
           << "at (" << column << "," << row << ") expected \"" << Cp437ToUtf8(text)
           << "\" but the screen shows \"" << Cp437ToUtf8(shown) << "\"\n"
           << screen.Dump();
  }
  for (size_t i = 0; i < text.size(); ++i) {
    int c = column + static_cast<int>(i);
    uint8_t attr = screen.Attribute(c, row);
    if (attr != attribute) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "(%d,%d) has attribute %02X, expected %02X", c, row, attr,
                    attribute);
      return ::testing::AssertionFailure() << msg << "\nrow attributes: "
                                           << screen.AttributeDump(row);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace harness
