/*
 * Checks the bytes that turn what a terminal shows now into a wanted screen. RenderScreen takes a
 * TerminalView and a ScreenImage and returns the bytes with the view that holds after them; that
 * view must go into the next call, while a fresh TerminalView stands for unknown contents and
 * brings a full paint. Small changes are compared with exact byte strings, since their length
 * matters. Long random sequences are played into MiniTerminal, whose cells and cursor are then
 * compared with the image. The colour and cursor helpers are checked directly from tables.
 */
#include "pc/linux/screen_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pc/linux/cp437.h"

namespace {

using pc::RenderScreen;
using pc::ScreenImage;
using pc::TerminalView;

// A terminal that understands exactly what the renderer may send: cursor
// moves, SGR colours, clear, cursor show/hide, autowrap, CR and UTF-8
// glyphs (read back as CP437 bytes). Anything else fails the test, so a
// raw control reaching the terminal is caught.
struct MiniTerminal {
  // Indexed from zero as [row - 1][column - 1], while the cursor below counts from 1 as the escape
  // sequences do.
  uint8_t chars[25][80];
  uint8_t attrs[25][80];
  int column = 1, row = 1;
  int fg = 7, bg = 0;
  bool blink = false;
  bool cursorShown = true;
  bool autowrap = true;

  // Starts full of X's in an odd colour, so a cell that the first paint forgets cannot pass for a
  // blank one.
  MiniTerminal() {
    for (auto& r : chars) for (auto& c : r) c = 'X';
    for (auto& r : attrs) for (auto& a : r) a = 0x4E;
  }

  // Packs the state as a PC attribute: blink in bit 7, background in bits 4 to 6, foreground in
  // bits 0 to 3. Blink on background 4 with foreground 14 gives 0xCE.
  uint8_t Attribute() const { return static_cast<uint8_t>((blink ? 0x80 : 0) | (bg << 4) | fg); }

  // The two colour orders swap red with blue and yellow with cyan. Code 93 gives 8 + kPc[3] = 14
  // and code 44 gives kPc[4] = 1, together 0x1E. A code outside these ranges, such as a bright
  // background, fails the test.
  void Sgr(int code) {
    // ANSI colour order to the PC's.
    static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (code == 0) { fg = 7; bg = 0; blink = false; }
    else if (code == 5) blink = true;
    else if (code >= 30 && code <= 37) fg = kPc[code - 30];
    else if (code >= 90 && code <= 97) fg = 8 + kPc[code - 90];
    else if (code >= 40 && code <= 47) bg = kPc[code - 40];
    else ADD_FAILURE() << "SGR " << code;
  }

  void Csi(const std::string& params, char final) {
    bool priv = !params.empty() && params[0] == '?';
    std::vector<int> n;
    // -1 marks a parameter without digits, which is stored as 0. So "5;10" gives {5, 10} and an
    // empty string gives {0}, and n[0] exists in both cases.
    int v = -1;
    for (size_t i = priv ? 1 : 0; i < params.size(); ++i) {
      if (params[i] == ';') { n.push_back(v < 0 ? 0 : v); v = -1; }
      else { ASSERT_TRUE(isdigit(params[i])); v = (v < 0 ? 0 : v * 10) + (params[i] - '0'); }
    }
    n.push_back(v < 0 ? 0 : v);
    // A missing or zero count means 1 in cursor moves: ESC[C goes one column right and ESC[H goes
    // to row 1.
    int a = n[0] == 0 ? 1 : n[0];
    if (priv) {
      ASSERT_TRUE(final == 'h' || final == 'l');
      if (n[0] == 25) cursorShown = final == 'h';
      else if (n[0] == 7) autowrap = final == 'h';
      else ADD_FAILURE() << "private mode " << n[0];
      return;
    }
    switch (final) {
      case 'H': row = a; column = n.size() > 1 && n[1] > 0 ? n[1] : 1; break;
      case 'A': row -= a; break;
      case 'B': row += a; break;
      case 'C': column += a; break;
      case 'D': column -= a; break;
      case 'J':
        // Only the clear of the whole screen is accepted; without the 2 the sequence would clear
        // just from the cursor down.
        ASSERT_EQ(n[0], 2);
        for (auto& r : chars) for (auto& c : r) c = ' ';
        // Cleared cells take the current colours, so the renderer has to reset them before it
        // clears.
        for (auto& r : attrs) for (auto& x : r) x = Attribute();
        break;
      case 'm': for (int code : n) Sgr(code); break;
      default: ADD_FAILURE() << "CSI final " << final;
    }
    // A real terminal would stop such a move at its edge and hide the mistake; here leaving the 80
    // x 25 screen fails.
    ASSERT_TRUE(row >= 1 && row <= 25 && column >= 1 && column <= 80) << row << "," << column;
  }

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        std::string params;
        while (j < bytes.size() && (isdigit(bytes[j]) || bytes[j] == ';' || bytes[j] == '?')) params += bytes[j++];
        ASSERT_LT(j, bytes.size());
        Csi(params, bytes[j]);
        i = j + 1;
      } else if (c == '\r') {
        column = 1;
        ++i;
      } else {
        ASSERT_GE(c, 0x20) << "raw control byte " << int(c);
        char32_t cp;
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the payload bits of the first UTF-8 byte; the loop then adds six bits for each
        // further byte. For E2 86 90 the length is 3 and the mask 0x0F, giving 2, then 0x86, then
        // 0x2190.
        cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += len;
        int b = -1;
        // Finds the lowest CP437 byte with this code point. A glyph outside the table leaves b at
        // -1 and fails below.
        for (int x = 0; x < 256 && b < 0; ++x) if (pc::Cp437CodePoint(static_cast<uint8_t>(x)) == cp) b = x;
        ASSERT_GE(b, 0);
        // Should byte 0 share the space's code point, the search meets it first. It is stored as a
        // space, just as ExpectShows treats a zero cell.
        if (cp == U' ' && b == 0) b = ' ';
        chars[row - 1][column - 1] = static_cast<uint8_t>(b);
        attrs[row - 1][column - 1] = Attribute();
        // With autowrap on, a glyph in the last column could carry the next one to a new row, or
        // scroll the screen from the bottom one.
        ASSERT_FALSE(autowrap) << "cells drawn with autowrap on";
        // Without autowrap the cursor stays in column 80 after that column is drawn, and later
        // moves count from there.
        if (column < 80) ++column;
      }
    }
  }

  void ExpectShows(const ScreenImage& s) {
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        // Cells are pairs in row order: the character at the even index, its attribute right after
        // it.
        uint8_t ch = s.cells[static_cast<size_t>((r * 80 + c) * 2)];
        uint8_t want = ch == 0 ? ' ' : ch;
        ASSERT_EQ(chars[r][c], want) << "row " << r + 1 << " column " << c + 1;
        ASSERT_EQ(attrs[r][c], s.cells[static_cast<size_t>((r * 80 + c) * 2 + 1)]) << "row " << r + 1 << " column " << c + 1;
      }
    }
    EXPECT_EQ(cursorShown, s.cursorVisible);
    // A hidden cursor may rest anywhere, so its place is compared only while it shows.
    if (s.cursorVisible) {
      EXPECT_EQ(column, s.cursorColumn);
      EXPECT_EQ(row, s.cursorRow);
    }
  }
};

ScreenImage Blank() {
  ScreenImage s;
  for (size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 7;
  }
  return s;
}

// Column and row count from 1. Column 80 of row 25 gives index (24 * 80 + 79) * 2 = 3998, the last
// pair of the screen.
void Put(ScreenImage& s, int column, int row, uint8_t ch, uint8_t attr) {
  size_t i = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2);
  s.cells[i] = ch;
  s.cells[i + 1] = attr;
}

TEST(ScreenRenderer, FirstRenderClearsAndPaintsEverything) {
  ScreenImage s = Blank();
  Put(s, 80, 25, 'Z', 0x1F);
  auto r = RenderScreen(TerminalView{}, s);
  // rfind with position 0 matches only at the start, so this is a prefix test. Autowrap goes off
  // and the colours are reset before the clear, which relies on both.
  EXPECT_EQ(r.bytes.rfind("\x1b[?7l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  MiniTerminal t;
  t.Feed(r.bytes);
  t.ExpectShows(s);
  EXPECT_TRUE(r.view.valid);
}

TEST(ScreenRenderer, SmallChangesGiveTheCheapestBytes) {
  ScreenImage base = Blank();
  TerminalView shown = RenderScreen(TerminalView{}, base).view;  // cursor at 1,1

  struct Case {
    const char* what;
    void (*change)(ScreenImage&);
    std::string bytes;
  };
  // Most changes put the cursor right after the drawn cell, where drawing leaves it, so no closing
  // move is due. In the gap case two blanks cost 2 bytes, while the shortest move over them,
  // ESC[2C, costs 4.
  const Case cases[] = {
      {"nothing changed", [](ScreenImage&) {}, ""},
      {"one cell, same colours", [](ScreenImage& s) { Put(s, 10, 5, 'A', 7); s.cursorColumn = 11; s.cursorRow = 5; },
       "\x1b[5;10HA"},
      {"the cursor only", [](ScreenImage& s) { s.cursorColumn = 5; s.cursorRow = 3; }, "\x1b[3;5H"},
      {"bright white on blue", [](ScreenImage& s) { Put(s, 1, 1, 'B', 0x1F); s.cursorColumn = 2; },
       "\x1b[97;44mB"},
      {"blink red", [](ScreenImage& s) { Put(s, 1, 1, 'C', 0x84); s.cursorColumn = 2; },
       "\x1b[5;31mC"},
      {"a control byte as its glyph", [](ScreenImage& s) { Put(s, 1, 1, 0x1B, 7); Put(s, 2, 1, 0x07, 7); s.cursorColumn = 3; },
       "\u2190\u2022"},
      {"cursor hidden", [](ScreenImage& s) { s.cursorVisible = false; }, "\x1b[?25l"},
      {"a short gap of right cells is written again", [](ScreenImage& s) { Put(s, 3, 1, 'D', 7); s.cursorColumn = 4; },
       "  D"},
  };
  // Every case starts from the same base and the same view, so the order of the cases does not
  // matter.
  for (const Case& c : cases) {
    ScreenImage wanted = base;
    wanted.cursorColumn = 1;
    wanted.cursorRow = 1;
    c.change(wanted);
    auto r = RenderScreen(shown, wanted);
    EXPECT_EQ(r.bytes, c.bytes) << c.what;
  }
}

TEST(ScreenRenderer, ManyChangedCellsAreDrawnWithTheCursorHidden) {
  ScreenImage s = Blank();
  TerminalView shown = RenderScreen(TerminalView{}, s).view;
  for (int c = 1; c <= 20; ++c) Put(s, c, 3, 'x', 7);
  auto r = RenderScreen(shown, s);
  // The cursor is hidden before the move to row 3, then taken home and shown again only after the
  // last cell, so it is not seen running along the row.
  EXPECT_EQ(r.bytes, "\x1b[?25l\x1b[3H" + std::string(20, 'x') + "\x1b[H\x1b[?25h");
}

TEST(ScreenRenderer, ColoursChangeOnlyWhereTheAttributeChanges) {
  ScreenImage s = Blank();
  TerminalView shown = RenderScreen(TerminalView{}, s).view;
  for (int c = 1; c <= 5; ++c) Put(s, c, 2, 'x', 0x2E);
  for (int c = 6; c <= 10; ++c) Put(s, c, 2, 'y', 0x2A);
  auto r = RenderScreen(shown, s);
  size_t sgr = 0;
  // Counting the letter m counts colour changes, because the drawn cells hold only x and y and the
  // other sequences end in other letters.
  for (size_t i = r.bytes.find('m'); i != std::string::npos; i = r.bytes.find('m', i + 1)) ++sgr;
  EXPECT_EQ(sgr, 2u) << testing::PrintToString(r.bytes);
  EXPECT_NE(r.bytes.find("\x1b[92m"), std::string::npos);  // only the foreground changes
}

TEST(ScreenRenderer, AnySequenceOfScreensEndsShowingTheLast) {
  // The fixed seed gives the same screens in every run, so a failing step can be repeated.
  std::mt19937 random(12345);
  MiniTerminal terminal;
  TerminalView shown;
  ScreenImage s = Blank();
  for (int step = 0; step < 300; ++step) {
    int changes = static_cast<int>(random() % 40);
    // The screen has 2000 cells, but random picks repeat, so even these large steps leave some
    // cells unchanged.
    if (step % 50 == 0) changes = 2000;
    for (int k = 0; k < changes; ++k) {
      Put(s, static_cast<int>(random() % 80) + 1, static_cast<int>(random() % 25) + 1,
          static_cast<uint8_t>(random() % 256), static_cast<uint8_t>(random() % 256));
    }
    s.cursorColumn = static_cast<int>(random() % 80) + 1;
    s.cursorRow = static_cast<int>(random() % 25) + 1;
    s.cursorVisible = random() % 4 != 0;
    // Only the view is forgotten; the terminal keeps its old cells, colours and cursor, and the
    // repaint must be right whatever they are.
    if (step == 120) shown = TerminalView{};  // a repaint, as after a resize
    auto r = RenderScreen(shown, s);
    terminal.Feed(r.bytes);
    // A fatal check inside ExpectShows ends only that method. This wrapper ends the test too, at
    // the first wrong step.
    ASSERT_NO_FATAL_FAILURE(terminal.ExpectShows(s)) << "step " << step;
    shown = r.view;
    // Rendering the same screen again must send nothing, which shows that the returned view
    // matches the image in cells and cursor.
    EXPECT_EQ(RenderScreen(shown, s).bytes, "") << "step " << step;
  }
}

TEST(ScreenRenderer, SgrSendsOnlyWhatChanges) {
  struct Case {
    int from;
    uint8_t to;
    const char* bytes;
  };
  // From -1, colours unknown, everything is reset and stated. Leaving blink takes the same reset,
  // so 0x87 to 0x07 names both colours again, though neither changed. Otherwise only the differing
  // part is sent: 0x1E to 0x16 keeps the blue background and sends 33 alone.
  const Case cases[] = {
      {0x07, 0x07, ""},                 {-1, 0x07, "\x1b[0;37;40m"},
      {0x07, 0x0F, "\x1b[97m"},         {0x07, 0x70, "\x1b[30;47m"},
      {0x07, 0x87, "\x1b[5m"},          {0x87, 0x07, "\x1b[0;37;40m"},
      {0x1E, 0x16, "\x1b[33m"},         {0x0C, 0x4C, "\x1b[41m"},
      {-1, 0xCE, "\x1b[0;5;93;41m"},    {0x03, 0x05, "\x1b[35m"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::AttributeSgr(c.from, c.to), c.bytes) << c.from << " -> " << int(c.to);
}

TEST(ScreenRenderer, CursorMovesPickTheShortestForm) {
  struct Case {
    int fromColumn, fromRow, column, row;
    const char* bytes;
  };
  // A start of 0,0 means an unknown position and allows only an absolute move. From column 40 to
  // 2, CR and one step right take 4 bytes, against 5 for ESC[38D and 6 for ESC[5;2H.
  const Case cases[] = {
      {0, 0, 1, 1, "\x1b[H"},      {0, 0, 1, 7, "\x1b[7H"},       {0, 0, 12, 7, "\x1b[7;12H"},
      {5, 5, 6, 5, "\x1b[C"},      {5, 5, 4, 5, "\x1b[D"},        {40, 5, 1, 5, "\r"},
      {40, 5, 2, 5, "\r\x1b[C"},   {5, 5, 5, 6, "\x1b[B"},        {5, 9, 5, 3, "\x1b[6A"},
      {70, 20, 3, 2, "\x1b[2;3H"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::CursorMove(c.fromColumn, c.fromRow, c.column, c.row), c.bytes)
        << c.fromColumn << "," << c.fromRow << " -> " << c.column << "," << c.row;
  }
}

}  // namespace
