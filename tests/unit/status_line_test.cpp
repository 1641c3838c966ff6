// The sysop's status line on the test PC: both layouts at their columns in
// black on light grey, the centring, a redraw that leaves old characters,
// long numbers that scroll the two rows, and the door screen's cursor and
// colour unchanged by every draw.
#include <gtest/gtest.h>

#include <string>

#include "door/caller_info.h"
#include "door/startup/door_start.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// A call that started at the test clock's 10:00:00, window rows 1 to 23.
void Fresh() {
  testpc::Reset();
  ResetCallerInfo();
  StatusHelpShown = false;
  // 0xFFFF marks the shape as not read yet, so the next hide, restore or draw takes it from the
  // screen.
  SavedCursorShape = 0xFFFF;
  StatusLineDrawn = false;
  // Equal to the clock after the reset, so time on starts at 0 and grows only through AdvanceMs.
  StartTime = ClockTime{10, 0, 0};
  SetWindow(1, 1, 80, 23);
  CallerInfo.UserName = Str("John Smith");
  CallerInfo.SecurityLevel = 100;
  CallerInfo.BaudRate = 38400;
  CallerInfo.MinutesAllowed = 60;
}

// Columns count from 1. Exactly as many characters are replaced as `text` has, so the row stays 80
// long provided the text ends by column 80; a longer one would lengthen the row and spoil the
// comparison.
void Put(std::string& row, int column, const std::string& text) {
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
}

void ExpectStatusColour() {
  // 112 is 7 * 16 + 0, background 7 and foreground 0. A failed ASSERT leaves only this helper; the
  // calling test goes on.
  for (int row : {24, 25})
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(testpc::ScreenAttr(x, row), 112) << x << "," << row;
}

TEST(StatusLine, CallerLayoutAtItsColumns) {
  Fresh();
  CallerInfo.DoorTitle = Str("Quillory Wish List");  // 18 characters: column 31
  // Five of the 60 minutes are used, hence 5 on and 55 left. Both numbers are padded to three
  // places and end in column 79.
  testpc::AdvanceMs(5 * 60 * 1000);
  DrawStatusLine(true);

  std::string top(80, ' ');
  Put(top, 2, "John Smith ");
  Put(top, 31, "Quillory Wish List");
  Put(top, 66, "Time On  :   5");
  std::string bottom(80, ' ');
  Put(bottom, 2, "Security Level: 100");
  Put(bottom, 33, "[HOME] For Help");
  Put(bottom, 52, "(38400)");
  Put(bottom, 66, "Time Left : 55");
  EXPECT_EQ(testpc::ScreenRow(24), top);
  EXPECT_EQ(testpc::ScreenRow(25), bottom);
  ExpectStatusColour();
  EXPECT_TRUE(StatusLineDrawn);
}

TEST(StatusLine, HotKeyLayoutAtItsColumns) {
  Fresh();
  // The caller layout is drawn first so that any of its text surviving the switch would show up in
  // the hot-key rows.
  DrawStatusLine(true);
  StatusHelpShown = true;
  DrawStatusLine(true);

  std::string top(80, ' ');
  Put(top, 2, "[F6] Take 5 Minutes");
  Put(top, 30, "[ALT]+[D] Drop To DOS");
  Put(top, 65, "[F9] Quit Door");
  std::string bottom(80, ' ');
  Put(bottom, 2, "[F7] Give 5 Minutes");
  Put(bottom, 30, "[F10] Chat Mode");
  EXPECT_EQ(testpc::ScreenRow(24), top);
  EXPECT_EQ(testpc::ScreenRow(25), bottom);
  ExpectStatusColour();
}

TEST(StatusLine, TitleAndRateAreCentred) {
  struct Case {
    std::string title;
    int titleColumn;
    int32_t rate;
    std::string rateText;
    int rateColumn;
  };
  // The expected columns follow 40 - length / 2 for the title and 55 - length / 2 for the rate
  // with its brackets, both rounded down: 27 characters start at 40 - 13 = 27, and "(115200)" at
  // 55 - 4 = 51.
  const Case cases[] = {
      {std::string(27, 'T'), 27, 0, "(LOCAL)", 52},
      {std::string(28, 'T'), 26, 2400, "(2400)", 52},
      {"", 40, 115200, "(115200)", 51},
      {"Q", 40, 300, "(300)", 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rateText);
    Fresh();
    CallerInfo.DoorTitle = Str(c.title.c_str());
    CallerInfo.BaudRate = c.rate;
    DrawStatusLine(true);
    const std::string top = testpc::ScreenRow(24);
    const std::string bottom = testpc::ScreenRow(25);
    // Starts one column before the text and ends one after it, so a title or rate that is shifted
    // or too long fails. The - 2 is one for that column and one because the string counts from 0.
    EXPECT_EQ(top.substr(static_cast<size_t>(c.titleColumn - 2), c.title.size() + 2), " " + c.title + " ");
    EXPECT_EQ(bottom.substr(static_cast<size_t>(c.rateColumn - 2), c.rateText.size() + 2), " " + c.rateText + " ");
  }
}

TEST(StatusLine, RedrawWithoutClearingLeavesOldCharacters) {
  Fresh();
  CallerInfo.DoorTitle = Str("ABCDEFGHIJ");  // columns 35 to 44
  CallerInfo.BaudRate = 115200;
  CallerInfo.MinutesAllowed = 120;
  DrawStatusLine(true);
  CallerInfo.DoorTitle = Str("XY");  // columns 39 and 40
  CallerInfo.BaudRate = 0;
  CallerInfo.MinutesAllowed = 9;
  DrawStatusLine(false);
  // "XY" covers only columns 39 and 40, where E and F stood.
  EXPECT_EQ(testpc::ScreenRow(24).substr(34, 10), "ABCDXYGHIJ");
  // "(115200)" began in column 51 and "(LOCAL)" begins in 52, so the old bracket stays in front.
  EXPECT_EQ(testpc::ScreenRow(25).substr(50, 8), "((LOCAL)");
  // The padded number overwrites all three digits of 120, so nothing old remains here.
  EXPECT_EQ(testpc::ScreenRow(25).substr(65, 14), "Time Left :  9");

  DrawStatusLine(true);
  EXPECT_EQ(testpc::ScreenRow(24).substr(34, 10), "    XY    ");
  EXPECT_EQ(testpc::ScreenRow(25).substr(50, 8), " (LOCAL)");
}

TEST(StatusLine, LongNumberOnTheBottomRowScrollsTheTwoRows) {
  // Both values take four characters in a field of three, so the last one lands in column 80 of
  // row 25 and the two-row window scrolls up by one.
  for (int16_t allowed : {1000, -100}) {
    SCOPED_TRACE(allowed);
    Fresh();
    CallerInfo.MinutesAllowed = allowed;
    DrawStatusLine(true);
    const std::string shown = "Time Left :" + std::to_string(allowed);
    // The top row now holds the old bottom row; the bottom row is blank.
    EXPECT_EQ(testpc::ScreenRow(24).substr(1, 19), "Security Level: 100");
    EXPECT_EQ(testpc::ScreenRow(24).substr(65, 15), shown);
    EXPECT_EQ(testpc::ScreenRow(25), std::string(80, ' '));
  }
}

TEST(StatusLine, LongNumberOnTheTopRowWrapsAndTheNextWriteFollows) {
  Fresh();
  CallerInfo.MinutesAllowed = 1060;
  // 10:00 plus 16 hours 40 minutes is 02:40 the next day, so the elapsed time has to be carried
  // across midnight; 1060 - 1000 leaves 60.
  testpc::AdvanceMs(1000ull * 60 * 1000);  // 1000 minutes on, past midnight
  DrawStatusLine(true);
  // The fourth digit fills column 80 of the top row. The cursor wraps to row 25, which still has
  // room, so nothing scrolls and the bottom row is drawn as usual.
  EXPECT_EQ(testpc::ScreenRow(24).substr(65, 15), "Time On  : 1000");
  std::string bottom(80, ' ');
  Put(bottom, 2, "Security Level: 100");
  Put(bottom, 33, "[HOME] For Help");
  Put(bottom, 52, "(38400)");
  Put(bottom, 66, "Time Left : 60");
  EXPECT_EQ(testpc::ScreenRow(25), bottom);
}

TEST(StatusLine, DoorCursorColourAndShapeUnchanged) {
  Fresh();
  const uint16_t shape = testpc::CursorShape();
  ConsoleGoto(17, 9);
  // Differs from the status line's own 112, so a colour left behind by the draw would be noticed.
  TextAttribute = 0x1E;
  for (bool help : {false, true, false}) {
    StatusHelpShown = help;
    DrawStatusLine(help);
    EXPECT_EQ(testpc::CursorScreenX(), 17);
    EXPECT_EQ(testpc::CursorScreenY(), 9);
    EXPECT_EQ(TextAttribute, 0x1E);
    EXPECT_EQ(testpc::CursorShape(), shape);
    EXPECT_EQ(SavedCursorShape, shape);
  }
  // The door window is rows 1 to 23 again.
  ConsoleGoto(1, 24);
  // Row 24 lies outside the door window, so the move is ignored and the cursor stays on row 9.
  // With the status rows still in the window it would have moved.
  EXPECT_EQ(testpc::CursorScreenY(), 9);
}

TEST(StatusLine, CursorShapeIsReadOnceAndKept) {
  Fresh();
  const uint16_t shape = testpc::CursorShape();
  HideCursor();
  EXPECT_EQ(testpc::CursorShape(), 0x2000);
  EXPECT_EQ(SavedCursorShape, shape);
  Registers registers{};
  registers.ax = 0x0100;
  registers.cx = 0x000F;
  // Function 1 of INT 10h sets the cursor shape from CX, behind the back of the saved value;
  // RestoreCursor must still bring back the shape read first.
  Intr(0x10, registers);
  RestoreCursor();
  EXPECT_EQ(testpc::CursorShape(), shape);

  // Back to "not read yet": RestoreCursor now has to take the current shape, 0x000F, as the one to
  // keep.
  SavedCursorShape = 0xFFFF;
  // Needed again because the restore above has put the old shape back.
  Intr(0x10, registers);
  RestoreCursor();
  EXPECT_EQ(SavedCursorShape, 0x000F);
  EXPECT_EQ(testpc::CursorShape(), 0x000F);
}

}  // namespace
