// The renderer on sysop terminals of other sizes than 80 x 25, checked on
// libvterm of that size: after any sequence of screens the terminal shows
// exactly the part it should (rows cut from the top only as far as the
// lowest row in use and the cursor need, columns cut at its right edge,
// blank beyond the screen) and the cursor where the console's is.
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "pc/linux/cp437.h"
#include "pc/linux/screen_renderer.h"

namespace {

using pc::kScreenColumns;
using pc::kScreenRows;
using pc::RenderScreen;
using pc::ScreenImage;
using pc::TerminalView;

struct Size {
  int columns, rows;
};

class Vterm {
 public:
  Vterm(int columns, int rows) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }
  void Write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  char32_t Glyph(int column, int row) const {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell)) return U' ';
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  void Cursor(int& column, int& row) const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    column = pos.col + 1;
    row = pos.row + 1;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

uint8_t& CharAt(ScreenImage& image, int column, int row) {
  return image.cells[static_cast<size_t>(((row - 1) * kScreenColumns + column - 1) * 2)];
}
uint8_t CharAt(const ScreenImage& image, int column, int row) {
  return image.cells[static_cast<size_t>(((row - 1) * kScreenColumns + column - 1) * 2)];
}

// The rows the terminal must leave out at the top, worked out from the
// screen as a sysop would: enough to see the lowest row with a character
// on it and the cursor.
int ExpectedCut(const ScreenImage& image, int rows) {
  if (rows >= kScreenRows) return 0;
  int lowest = image.cursorVisible ? image.cursorRow : 1;
  for (int row = kScreenRows; row > lowest; --row) {
    bool used = false;
    for (int column = 1; column <= kScreenColumns; ++column) used = used || CharAt(image, column, row) != ' ';
    if (used) {
      lowest = row;
      break;
    }
  }
  return lowest > rows ? lowest - rows : 0;
}

::testing::AssertionResult TerminalShows(const Vterm& terminal, Size size, const ScreenImage& image) {
  const int cut = ExpectedCut(image, size.rows);
  for (int row = 1; row <= size.rows; ++row) {
    for (int column = 1; column <= size.columns; ++column) {
      const int screenRow = row + cut;
      const char32_t want = screenRow <= kScreenRows && column <= kScreenColumns
                                ? pc::Cp437CodePoint(CharAt(image, column, screenRow))
                                : U' ';
      if (terminal.Glyph(column, row) != want) {
        return ::testing::AssertionFailure() << "cell " << column << "," << row << " shows U+" << std::hex
                                             << static_cast<uint32_t>(terminal.Glyph(column, row)) << " not U+"
                                             << static_cast<uint32_t>(want) << std::dec << " (cut " << cut << ")";
      }
    }
  }
  if (image.cursorVisible) {
    int column = 0, row = 0;
    terminal.Cursor(column, row);
    const int wantColumn = std::min(image.cursorColumn, std::min(size.columns, kScreenColumns));
    const int wantRow = std::max(1, image.cursorRow - cut);
    if (column != wantColumn || row != wantRow) {
      return ::testing::AssertionFailure() << "cursor at " << column << "," << row << " not " << wantColumn << ","
                                           << wantRow;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ScreenRendererSize, AnySequenceOfScreensShowsThePartThatFits) {
  std::mt19937 random(1995);
  for (Size size : {Size{80, 24}, Size{60, 20}, Size{79, 25}, Size{132, 43}, Size{40, 10}, Size{80, 2}}) {
    Vterm terminal(size.columns, size.rows);
    TerminalView view;
    view.columns = size.columns;
    view.rows = size.rows;
    ScreenImage image;
    for (size_t i = 0; i < image.cells.size(); i += 2) {
      image.cells[i] = ' ';
      image.cells[i + 1] = 7;
    }
    for (int step = 0; step < 1000; ++step) {
      // A few cells anywhere, a row of text now and then, the status rows
      // drawn or cleared, the cursor somewhere, shown or hidden.
      const int kind = static_cast<int>(random() % 10);
      if (kind < 6) {
        for (int n = static_cast<int>(random() % 12); n > 0; --n) {
          CharAt(image, 1 + static_cast<int>(random() % 80), 1 + static_cast<int>(random() % 25)) =
              static_cast<uint8_t>(random() % 256 == 0 ? ' ' : 33 + random() % 222);
        }
      } else if (kind < 8) {
        const int row = 1 + static_cast<int>(random() % 23);
        for (int column = 1; column <= 80; ++column) CharAt(image, column, row) = static_cast<uint8_t>('a' + column % 26);
      } else {
        const bool draw = kind == 8;
        for (int row = 24; row <= 25; ++row) {
          for (int column = 1; column <= 80; ++column) CharAt(image, column, row) = draw ? 'S' : ' ';
        }
      }
      image.cursorColumn = 1 + static_cast<int>(random() % 80);
      image.cursorRow = 1 + static_cast<int>(random() % 25);
      image.cursorVisible = random() % 4 != 0;
      auto result = RenderScreen(view, image);
      terminal.Write(result.bytes);
      view = result.view;
      ASSERT_TRUE(TerminalShows(terminal, size, image)) << size.columns << "x" << size.rows << " step " << step;
    }
  }
}

}  // namespace
