/*
 * Emulates a terminal with libvterm and reads its cells back as PC text-mode characters and
 * attributes. Feed takes raw output: the sysop's kind is UTF-8 and goes through nearly as it is,
 * while the caller kinds pass through a small escape parser that turns CP437 bytes into glyphs.
 * Both end in Write, the one way into libvterm. Replies that libvterm produces gather in answers_
 * until TakeAnswers fetches them. Columns and rows count from 1 here and from 0 in libvterm.
 */
#include "tests/harness/virtual_screen.h"

#include <vterm.h>

#include <cstdio>

#include "tests/harness/cp437_glyphs.h"

namespace harness {
namespace {

// ANSI colour digit (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white) to the PC colour number of the same colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

VirtualScreen::VirtualScreen(ScreenKind kind, int columns, int rows)
    : kind_(kind), columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this object's address for the callback, so the object must stay where it was
  // built.
  vterm_output_set_callback(vt_, &VirtualScreen::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_reset(screen_, 1);
}

// The screen and state handles belong to vt_ and go with it.
VirtualScreen::~VirtualScreen() { vterm_free(vt_); }

void VirtualScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows_, columns_);
}

void VirtualScreen::OnOutput(const char* s, size_t len, void* user) {
  static_cast<VirtualScreen*>(user)->answers_.append(s, len);
}

std::string VirtualScreen::TakeAnswers() {
  std::string out;
  // The swap empties answers_, so no reply is sent twice.
  out.swap(answers_);
  return out;
}

void VirtualScreen::Write(const std::string& utf8) {
  if (!utf8.empty()) vterm_input_write(vt_, utf8.data(), utf8.size());
}

void VirtualScreen::Feed(const std::string& bytes) {
  if (kind_ == ScreenKind::kSysop) {
    // libvterm takes a UTF-8 sequence cut between two writes as two broken
    // ones (a terminal does not): a sequence cut at the end of what has
    // come waits for the rest.
    std::string text = utf8Carry_ + bytes;
    utf8Carry_.clear();
    size_t start = text.size();
    int continuations = 0;
    // Steps back over at most three continuation bytes to reach the lead. With E2 94 at the end,
    // one step reaches E2, which needs 2; as 2 > 1, both bytes are carried over. Once the third
    // byte has come, 2 > 2 fails and the whole sequence is written.
    while (start > 0 && continuations < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
      --start;
      ++continuations;
    }
    if (start > 0) {
      const auto lead = static_cast<unsigned char>(text[start - 1]);
      const int needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      if (needed > continuations) {
        utf8Carry_ = text.substr(start - 1);
        text.resize(start - 1);
      }
    }
    Write(text);
  } else {
    FeedCaller(bytes);
  }
}

// The caller's terminal: CP437 glyphs, ESC[2J (and a form feed) clear and
// home, and a character written in column 80 moves the cursor to the next
// row at once, scrolling at the bottom. The plain caller's terminal takes
// the CP437 glyphs and leaves everything else to libvterm.
void VirtualScreen::FeedCaller(const std::string& bytes) {
  enum { kText, kEscape, kCsi };
  const bool ansiBbs = kind_ == ScreenKind::kCaller;
  // parseState_ and sequence_ outlive the call, so an escape sequence split between two feeds is
  // still put together.
  for (unsigned char b : bytes) {
    switch (parseState_) {
      case kText:
        if (b == 0x1B) {
          parseState_ = kEscape;
          sequence_.assign(1, '\x1b');
        } else if (b == 0x0C && ansiBbs) {
          Write("\x1b[2J\x1b[H");
        } else if (b < 0x20 || b == 0x7F) {
          Write(std::string(1, static_cast<char>(b)));
        } else {
          VTermPos before;
          // The position has to be taken before the write: after one in the last column libvterm
          // leaves the cursor there with the wrap pending, so column 79 and column 80 would look
          // alike afterwards.
          vterm_state_get_cursorpos(state_, &before);
          std::string glyph;
          AppendUtf8(glyph, Cp437Glyph(b));
          Write(glyph);
          if (ansiBbs && before.col == kColumns - 1) Write("\r\n");
        }
        break;
      case kEscape:
        sequence_ += static_cast<char>(b);
        if (b == '[') {
          parseState_ = kCsi;
        } else {
          Write(sequence_);
          parseState_ = kText;
        }
        break;
      case kCsi:
        sequence_ += static_cast<char>(b);
        // A byte from 0x40 to 0x7E ends the sequence. The opening '[' lies in that range as well,
        // but was already consumed in kEscape.
        if (b >= 0x40 && b <= 0x7E) {
          Write(sequence_);
          if (ansiBbs && sequence_ == "\x1b[2J") Write("\x1b[H");
          parseState_ = kText;
        } else if (sequence_.size() > 64) {
          Write(sequence_);
          parseState_ = kText;
        }
        break;
    }
  }
}

uint8_t VirtualScreen::Char(int column, int row) const {
  VTermScreenCell cell;
  VTermPos pos{row - 1, column - 1};
  // A cell that cannot be read, such as one outside the screen, counts as a blank.
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return ' ';
  return Cp437ByteOf(cell.chars[0]);
}

uint8_t VirtualScreen::Attribute(int column, int row) const {
  VTermScreenCell cell;
  VTermPos pos{row - 1, column - 1};
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return 0x07;
  auto pcColour = [this](VTermColor colour, bool foreground) -> int {
    // Default colours come first, giving grey on black, the usual 07.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return foreground ? 7 : 0;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
      // Bit 3 is brightness and the low three bits are the hue: index 9, bright red, becomes 8 | 4
      // = 12.
      int index = colour.indexed.idx;
      return (index & 8) | kAnsiToPc[index & 7];
    }
    // An RGB or 256-colour cell: the nearest of the 16 palette colours.
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    int best = 0;
    long bestDistance = -1;
    for (int index = 0; index < 16; ++index) {
      VTermColor entry;
      vterm_state_get_palette_color(state_, index, &entry);
      long dr = entry.rgb.red - colour.rgb.red, dg = entry.rgb.green - colour.rgb.green,
           db = entry.rgb.blue - colour.rgb.blue;
      long distance = dr * dr + dg * dg + db * db;
      // The strict comparison lets the lower index win a tie.
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        best = index;
      }
    }
    return (best & 8) | kAnsiToPc[best & 7];
  };
  int fg = pcColour(cell.fg, true);
  int bg = pcColour(cell.bg, false);
  // Bold brightens before the swap below, so a reversed cell carries the brightness into the
  // background, where the final mask drops it. Bold yellow on blue is 6 + 8 = 14 over 1, thus 1E;
  // reversed it is 1 over 14, and 14 & 7 = 6 gives 61.
  if (cell.attrs.bold && fg < 8) fg += 8;
  if (cell.attrs.reverse) {
    int t = fg;
    fg = bg;
    bg = t;
  }
  return static_cast<uint8_t>((cell.attrs.blink ? 0x80 : 0) | ((bg & 7) << 4) | fg);
}

std::string VirtualScreen::Text(int column, int row, int length) const {
  std::string out;
  // Stops at the right edge, so the result can be shorter than `length`; Shows is then false.
  for (int c = column; c < column + length && c <= columns_; ++c) {
    out += static_cast<char>(Char(c, row));
  }
  return out;
}

std::string VirtualScreen::Row(int row) const { return Text(1, row, columns_); }

std::string VirtualScreen::TrimmedRow(int row) const {
  std::string text = Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool VirtualScreen::Shows(int column, int row, const std::string& text) const {
  return Text(column, row, static_cast<int>(text.size())) == text;
}

bool VirtualScreen::Contains(const std::string& text) const {
  // Each row is searched by itself, so a text that wraps onto the next row is not found.
  for (int row = 1; row <= rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool VirtualScreen::RowBlank(int row) const { return TrimmedRow(row).empty(); }

int VirtualScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

int VirtualScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

std::string VirtualScreen::Dump() const {
  std::string out;
  char label[16];
  for (int row = 1; row <= rows_; ++row) {
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label;
    out += Cp437ToUtf8(TrimmedRow(row));
    out += '\n';
  }
  return out;
}

std::string VirtualScreen::AttributeDump(int row) const {
  std::string out;
  char hex[4];
  for (int column = 1; column <= columns_; ++column) {
    std::snprintf(hex, sizeof hex, "%02X", Attribute(column, row));
    out += hex;
    // Each cell takes three characters and every tenth ends in a bar, which makes columns easy to
    // count: column 25 starts after two bars and four more cells.
    out += column % 10 == 0 ? '|' : ' ';
  }
  return out;
}

}  // namespace harness
