// The local ANSI interpreter on the test PC's console, in the door window of
// rows 1 to 23: a table of sequences, the colour round trip of every
// attribute, and the same screen as libvterm for what both understand.
#include <gtest/gtest.h>

#include <vterm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/io/ansi_interpreter.h"
#include "door/io/output.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Bytes go in one at a time and nothing marks the end of a string, so a sequence may begin in one
// Feed and finish in a later one.
void Feed(const std::string& bytes) {
  for (char c : bytes) AnsiLocalChar(static_cast<uint8_t>(c));
}

class AnsiInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testpc::Reset();
    ResetAnsiInterpreter();
    // The window starts at 1,1, so window and screen coordinates are the same numbers here, and
    // screen row 24 lies just outside.
    SetWindow(1, 1, 80, 23);
  }
};

// An empty rowText compares zero characters, so such a case checks the cursor and the attribute
// but not the screen.
struct Case {
  const char* what;
  int startColumn, startRow;  // window cursor before the bytes
  uint8_t startAttribute;
  std::string bytes;
  int column, row;            // cursor after
  uint8_t attribute;          // TextAttribute after
  std::string rowText;        // start of screen row `textRow` after
  int textRow;
};

TEST_F(AnsiInterpreterTest, SequencesAndControlCharacters) {
  const std::string E = "\x1b";
  // Attributes are blink 0x80, background 0x70, bright 0x08 and foreground 0x07. From 0x80, the
  // codes 1;33;44 give bright 0x08, yellow 0x06 and blue background 0x10, and the blink stays:
  // 0x9E. Row 261 is 256 + 5, hence row 5, and code 65567 is 65536 + 31, hence red. TAB at column
  // 1 goes to column 9, so the x lands there and the cursor ends at 10.
  const std::vector<Case> cases = {
      {"text", 1, 1, 7, "Hi", 3, 1, 7, "Hi ", 1},
      {"ESC[5H goes to row 5", 3, 3, 7, E + "[5H", 1, 5, 7, "", 1},
      {"ESC[5;10H", 3, 3, 7, E + "[5;10H", 10, 5, 7, "", 1},
      {"ESC[5;10F", 3, 3, 7, E + "[5;10F", 10, 5, 7, "", 1},
      {"ESC[5;H does not move", 3, 3, 7, E + "[5;H", 3, 3, 7, "", 1},
      {"ESC[0;0H is outside the window", 3, 3, 7, E + "[0;0H", 3, 3, 7, "", 1},
      {"ESC[24;1H is below the 23-row window", 3, 3, 7, E + "[24;1H", 3, 3, 7, "", 1},
      {"ESC[H homes", 3, 3, 7, E + "[H", 1, 1, 7, "", 1},
      {"ESC[f is not ESC[F", 3, 3, 7, E + "[f", 3, 3, 7, "  ", 3},
      {"row 261 is row 5 in the low 8 bits", 3, 3, 7, E + "[261;2H", 2, 5, 7, "", 1},
      {"ESC[;5H shows 5H", 1, 1, 7, E + "[;5H", 3, 1, 7, "5H", 1},
      {"ESC ESC [2J: one ESC glyph, then the clear", 1, 2, 7, "ab" + E + E + "[2J", 1, 1, 7, "  ", 2},
      {"ESC x shows ESC and x", 1, 1, 7, E + "x", 3, 1, 7, "\x1bx", 1},
      {"ESC then BS: the console's BS", 1, 1, 7, E + "\b", 1, 1, 7, "\x1b", 1},
      {"ESC in a sequence ends it", 1, 1, 7, E + "[3" + E + "AB", 3, 1, 7, "AB", 1},
      {"ESC[A up one", 5, 5, 7, E + "[A", 5, 4, 7, "", 1},
      {"ESC[3B", 5, 5, 7, E + "[3B", 5, 8, 7, "", 1},
      {"ESC[10C", 5, 5, 7, E + "[10C", 15, 5, 7, "", 1},
      {"ESC[2D", 5, 5, 7, E + "[2D", 3, 5, 7, "", 1},
      {"ESC[0C moves by 0", 5, 5, 7, E + "[0C", 5, 5, 7, "", 1},
      {"ESC[10C near the edge stays", 75, 5, 7, E + "[10C", 75, 5, 7, "", 1},
      {"ESC[9A past the top stays", 5, 5, 7, E + "[9A", 5, 5, 7, "", 1},
      {"only the first number moves", 5, 5, 7, E + "[2;7C", 7, 5, 7, "", 1},
      {"ESC[3s does nothing", 5, 5, 7, E + "[3s", 5, 5, 7, "", 1},
      {"ESC[u before ESC[s goes home", 5, 5, 7, E + "[u", 1, 1, 7, "", 1},
      {"ESC[s ESC[u", 4, 6, 7, E + "[s" + E + "[10;10H" + E + "[u", 4, 6, 7, "", 1},
      {"ESC[J does nothing", 1, 1, 7, "ab" + E + "[J" + E + "[0J" + E + "[1J", 3, 1, 7, "ab", 1},
      {"ESC[K clears to the row end", 1, 1, 7, "abcd\r" + E + "[2C" + E + "[K", 3, 1, 7, "ab  ", 1},
      {"ESC[0K and ESC[2K do nothing", 1, 1, 7, "abcd\r" + E + "[0K" + E + "[2K", 1, 1, 7, "abcd", 1},
      {"ESC[1;33;44m", 1, 1, 0x80, E + "[1;33;44m", 1, 1, 0x9E, "", 1},
      {"ESC[1;33;44m without blink", 1, 1, 0x52, E + "[1;33;44m", 1, 1, 0x1E, "", 1},
      {"ESC[0m", 1, 1, 0xFF, E + "[0m", 1, 1, 0x07, "", 1},
      {"ESC[m changes nothing", 1, 1, 0x1E, E + "[m", 1, 1, 0x1E, "", 1},
      {"ESC[7m changes nothing", 1, 1, 0x1E, E + "[7m", 1, 1, 0x1E, "", 1},
      {"ESC[5m blinks", 1, 1, 0x1E, E + "[5m", 1, 1, 0x9E, "", 1},
      {"foreground keeps bright and background", 1, 1, 0x9F, E + "[31m", 1, 1, 0x9C, "", 1},
      {"background keeps blink and foreground", 1, 1, 0x9F, E + "[46m", 1, 1, 0xBF, "", 1},
      {"an empty field is 0", 1, 1, 0x1E, E + "[44;m", 1, 1, 0x07, "", 1},
      {"ESC[1;5;m ends at 0", 1, 1, 0x1E, E + "[1;5;m", 1, 1, 0x07, "", 1},
      {"codes wrap at 16 bits: 65567 is 31", 1, 1, 7, E + "[65567m", 1, 1, 0x04, "", 1},
      {"unknown final drops the sequence", 1, 1, 7, E + "[12;3qX", 2, 1, 7, "X", 1},
      {"BS erases left", 1, 1, 7, "abc\b", 3, 1, 7, "ab ", 1},
      {"DEL erases left", 1, 1, 7, "abc\x7f", 3, 1, 7, "ab ", 1},
      {"BS at column 1 does nothing", 1, 2, 7, "\b\x7f", 1, 2, 7, "", 1},
      {"NUL does nothing", 1, 1, 7, std::string("a\0b", 3), 3, 1, 7, "ab", 1},
      {"TAB at column 1", 1, 1, 7, "\tx", 10, 1, 7, "        x", 1},
      {"TAB at column 8", 8, 1, 7, "\t", 9, 1, 7, "", 1},
      {"TAB at column 80 wraps", 80, 1, 7, "\t", 1, 2, 7, "", 1},
      {"FF clears the window", 5, 5, 7, "ab\f", 1, 1, 7, "", 1},
      {"CR LF", 5, 5, 7, "\r\n", 1, 6, 7, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so the loop repeats its steps to give each case a clean
    // screen and an empty buffer.
    testpc::Reset();
    ResetAnsiInterpreter();
    SetWindow(1, 1, 80, 23);
    // This follows SetWindow because the start position is counted within the window.
    ConsoleGoto(static_cast<int16_t>(c.startColumn), static_cast<int16_t>(c.startRow));
    TextAttribute = c.startAttribute;
    Feed(c.bytes);
    EXPECT_EQ(CursorColumn(), c.column);
    EXPECT_EQ(CursorRow(), c.row);
    EXPECT_EQ(TextAttribute, c.attribute);
    EXPECT_EQ(testpc::ScreenRow(c.textRow).substr(0, c.rowText.size()), c.rowText);
    // A case must leave no half-read sequence behind, whether its sequence was carried out, shown
    // as text or dropped.
    EXPECT_EQ(AnsiBuffer.length, 0);
  }
}

TEST_F(AnsiInterpreterTest, ClearsUseTextAttribute) {
  // Code 44 turns attribute 0x07 into 0x17, and the clear fills the window with that, up to its
  // last cell at 80,23.
  Feed("abc\x1b[44m\x1b[2J");
  EXPECT_EQ(testpc::ScreenChar(1, 1), ' ');
  EXPECT_EQ(testpc::ScreenAttr(80, 23), 0x17);
  EXPECT_EQ(testpc::ScreenAttr(1, 24), 0x07);  // below the window
}

TEST_F(AnsiInterpreterTest, SequencesMaySpanWritesAndTheStateIsTheBufferLength) {
  // The buffer holds the ESC as well: 1 byte after ESC, 2 after the bracket, 5 after "12;". The
  // final H acts and empties it, and length 0 means plain text again.
  Feed("\x1b");
  EXPECT_EQ(AnsiBuffer.length, 1);
  Feed("[");
  EXPECT_EQ(AnsiBuffer.length, 2);
  Feed("12;");
  EXPECT_EQ(AnsiBuffer.length, 5);
  Feed("7H");
  EXPECT_EQ(AnsiBuffer.length, 0);
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 12);
}

TEST_F(AnsiInterpreterTest, AFullBufferDropsFurtherParametersButActsOnTheFinal) {
  // ESC [ then "1;" and zeros: the buffer fills at 255 with the parameters
  // "1;000...", so the later ";4" are dropped and the final still acts.
  std::string sequence = "\x1b[1;" + std::string(251, '0');
  // ESC, bracket, 1 and semicolon are 4 bytes, and 251 zeros make 255.
  ASSERT_EQ(sequence.size(), 255u);
  Feed(sequence);
  EXPECT_EQ(AnsiBuffer.length, 255);
  Feed(";44");
  EXPECT_EQ(AnsiBuffer.length, 255);
  Feed("m");
  EXPECT_EQ(AnsiBuffer.length, 0);
  // Had the 44 been stored, the result would be 0x17, so this value shows that it was dropped.
  EXPECT_EQ(TextAttribute, 0x07);  // 1, then 0; the 44 never arrived

  ConsoleGoto(3, 3);
  // 2 + 252 + 1 bytes fill the buffer exactly with the 5 as its last byte. With the column
  // dropped, the H acts like ESC[5H and goes to column 1.
  Feed("\x1b[" + std::string(252, '0') + "5");  // full: row 5
  Feed(";7H");                                  // the ";7" is dropped
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(AnsiInterpreterTest, TakeAnsiNumberWrapsAt16Bits) {
  struct {
    const char* text;
    uint16_t value;
    const char* rest;
  } cases[] = {{"12;3H", 12, ";3H"}, {"H", 0, "H"}, {"65536m", 0, "m"}, {"70000m", 4464, "m"}, {"", 0, ""}};
  for (const auto& c : cases) {
    // Starting from 99 shows that text without a leading digit sets the number to 0 instead of
    // leaving it alone.
    uint16_t n = 99;
    const ShortString rest = TakeAnsiNumber(Str(c.text), n);
    EXPECT_EQ(n, c.value) << c.text;
    EXPECT_TRUE(Equal(rest, c.rest)) << c.text;
  }
  EXPECT_TRUE(IsDigit('0'));
  EXPECT_TRUE(IsDigit('9'));
  EXPECT_FALSE(IsDigit('a'));
  EXPECT_FALSE(IsDigit(';'));
}

TEST_F(AnsiInterpreterTest, EveryColourSequenceGivesItsAttribute) {
  for (int a = 0; a < 256; ++a) {
    // Starting with the bits all clear, all set and mixed makes the sequence prove that it both
    // sets and clears what it must, whatever colour was there before.
    for (int before : {0x00, 0xFF, 0x5A}) {
      TextAttribute = static_cast<uint8_t>(before);
      const ShortString sequence = AnsiColorSequence(static_cast<int16_t>(a));
      for (int i = 0; i < sequence.length; ++i) AnsiLocalChar(static_cast<uint8_t>(sequence.text[i]));
      ASSERT_EQ(TextAttribute, a) << "from " << before;
    }
  }
}

// The same bytes on an 80 x 23 libvterm screen: what a caller's ANSI
// terminal shows. The stream stays clear of what the two do differently by
// design (column 80's wrap, scrolling, ESC[2J's home, moves past an edge).
class VtermScreen {
 public:
  // vterm_new takes rows before columns. The screen layer is obtained from vt_ and has to be reset
  // before it is fed.
  VtermScreen() : vt_(vterm_new(23, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  // Freeing the terminal frees its screen too, so screen_ needs no release of its own.
  ~VtermScreen() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermScreenCell Cell(int x, int y) {
    VTermScreenCell cell;
    // VTermPos is row first and counts from 0, while the tests use x, y from 1.
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return cell;
  }
  void Cursor(int& x, int& y) {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    x = pos.col + 1;
    y = pos.row + 1;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// ANSI colour index to the PC's colour number.
int PcColor(const VTermColor& color, int defaultColor) {
  // The two orders swap the red and blue bits: ANSI 1 (red) is PC 4, ANSI 4 (blue) is PC 1, and
  // ANSI 3 (yellow) is PC 6.
  static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // A cell in the terminal's default colour carries no index, so the caller supplies the PC number
  // that stands for it: 7 for text, 0 for background.
  if (!VTERM_COLOR_IS_INDEXED(&color)) return defaultColor;
  return map[color.indexed.idx & 7];
}

// The generator depends on the seed alone, so a failing seed gives the same stream again. The
// ranges keep clear of the edges: column 60 plus 5 to the right plus 10 characters ends at 75, and
// row 20 plus 2 down plus one line feed ends at 23, so nothing wraps or scrolls.
std::string RandomStream(uint32_t seed) {
  uint32_t state = seed;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (state >> 8) % n;
  };
  static const char* sgr[] = {"0", "1", "5", "30", "31", "32", "33", "34", "35", "36", "37",
                              "40", "41", "42", "43", "44", "45", "46", "47"};
  std::string s;
  for (int step = 0; step < 300; ++step) {
    const int row = 1 + static_cast<int>(next(20));
    const int column = 1 + static_cast<int>(next(60));
    s += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    s += "\x1b[";
    const uint32_t codes = 1 + next(3);
    // Codes act from left to right, so a 0 after a colour undoes it, and the order in the list
    // matters.
    for (uint32_t i = 0; i < codes; ++i) s += std::string(i ? ";" : "") + sgr[next(19)];
    s += "m";
    switch (next(6)) {
      case 0:
        s += "\x1b[" + std::to_string(1 + next(5)) + "C";
        break;
      case 1:
        // The move is 1 to column - 1, so it stops at column 1 at the furthest. The test on column
        // also keeps next from dividing by 0.
        if (column > 1) s += "\x1b[" + std::to_string(1 + next(static_cast<uint32_t>(column - 1))) + "D";
        break;
      case 2:
        s += "\x1b[" + std::to_string(1 + next(2)) + "B";
        break;
      case 3:
        if (row > 1) s += "\x1b[A";
        break;
      case 4:
        s += "\x1b[K";
        break;
      default:
        break;
    }
    const uint32_t length = next(11);
    // The characters run from '!' to '~', with no blank and no control among them.
    for (uint32_t i = 0; i < length; ++i) s += static_cast<char>('!' + next(94));
    if (next(4) == 0) s += "\r\nnext";
    if (next(60) == 0) s += "\x1b[2J\x1b[H";
  }
  return s;
}

// Both screens get the same bytes and are compared cell by cell, then by cursor. The 23 rows are
// the door window, which is the whole of the libvterm screen.
TEST_F(AnsiInterpreterTest, ShowsWhatAnAnsiTerminalShows) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    testpc::Reset();
    ResetAnsiInterpreter();
    SetWindow(1, 1, 80, 23);
    const std::string stream =
        "\x1b[2J\x1b[HWish lists\r\n\x1b[0;1;33;44mYellow on blue\x1b[0m plain\r\n" + RandomStream(seed);
    Feed(stream);
    VtermScreen vterm;
    vterm.Feed(stream);
    for (int y = 1; y <= 23; ++y) {
      for (int x = 1; x <= 80; ++x) {
        const VTermScreenCell cell = vterm.Cell(x, y);
        const uint8_t ch = testpc::ScreenChar(x, y);
        const uint8_t attr = testpc::ScreenAttr(x, y);
        // libvterm reports an empty cell as character 0, where the PC's screen memory holds a
        // blank.
        const uint32_t vch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
        ASSERT_EQ(vch, ch) << "at " << x << "," << y;
        // The mask drops the blink bit: 0x9E has background 1, not 9. Blanks are checked here too,
        // since their background is visible, for instance after ESC[K.
        ASSERT_EQ(PcColor(cell.bg, 0), (attr >> 4) & 7) << "background at " << x << "," << y;
        if (ch == ' ') continue;  // a blank's foreground is not seen
        ASSERT_EQ(PcColor(cell.fg, 7), attr & 7) << "foreground at " << x << "," << y;
        ASSERT_EQ(cell.attrs.bold != 0, (attr & 0x08) != 0) << "bright at " << x << "," << y;
        ASSERT_EQ(cell.attrs.blink != 0, (attr & 0x80) != 0) << "blink at " << x << "," << y;
      }
    }
    int x = 0, y = 0;
    vterm.Cursor(x, y);
    EXPECT_EQ(CursorColumn(), x);
    EXPECT_EQ(CursorRow(), y);
  }
}

}  // namespace
