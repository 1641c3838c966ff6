// The local console's write-a-character, windows and cursor on the test PC.
#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Sends characters to the console and compares the simulated screen, its attributes and the cursor
// with what a DOS text screen would show. Two coordinate systems meet here: ConsoleGoto,
// CursorColumn and CursorRow count from 1 inside the current window, while the testpc calls count
// from 1 on the whole 80 by 25 screen, column first. TextAttribute, the window and the machine
// outlive a test, so the fixture resets them before each one. The later tests cover video memory,
// standard input and output, the key queue and the simulated clock.
void Write(const std::string& text) {
  for (char c : text) ConsoleWriteChar(static_cast<uint8_t>(c));
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { testpc::Reset(); }
};

TEST_F(ConsoleTest, FreshMachineIsBlankWithAttributeSeven) {
  EXPECT_EQ(TextAttribute, 7);
  EXPECT_FALSE(SnowCheck);
  EXPECT_EQ(StartVideoMode(), 3);
  EXPECT_EQ(testpc::ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(testpc::ScreenAttr(80, 25), 7);
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 1);
  EXPECT_EQ(testpc::CursorShape(), 0x0607);
}

TEST_F(ConsoleTest, StoresWithTextAttributeAndAdvances) {
  TextAttribute = 0x1E;
  Write("Hi");
  EXPECT_EQ(testpc::ScreenChar(1, 1), 'H');
  EXPECT_EQ(testpc::ScreenChar(2, 1), 'i');
  EXPECT_EQ(testpc::ScreenAttr(2, 1), 0x1E);
  EXPECT_EQ(testpc::ScreenAttr(3, 1), 7);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ConsoleTest, ControlCharacters) {
  Write("abc\a");
  EXPECT_EQ(testpc::BeepCount(), 1);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(testpc::ScreenChar(4, 1), ' ');  // BEL stores nothing
  Write("\b");
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(testpc::ScreenChar(3, 1), 'c');  // BS erases nothing
  Write("\r");
  EXPECT_EQ(CursorColumn(), 1);
  Write("\b");
  EXPECT_EQ(CursorColumn(), 1);  // BS stops at the left edge
  Write("\n");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  // The line feed above began in column 1 and could not show whether the column is kept; this one
  // begins in column 3.
  Write("xy\n");
  EXPECT_EQ(CursorColumn(), 3);  // LF keeps the column
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ConsoleTest, LineFeedAtLastRowScrollsTheWindowOnly) {
  Write("top");
  ConsoleGoto(1, 24);
  Write("status");
  SetWindow(1, 1, 80, 23);
  // SetWindow puts the cursor at the window's top left, so it has to go to the last row again
  // before a line feed can scroll.
  ConsoleGoto(1, 23);
  TextAttribute = 0x20;
  Write("last\n");
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(testpc::ScreenRow(22).substr(0, 4), "last");
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(testpc::ScreenRow(23), std::string(80, ' '));
  EXPECT_EQ(testpc::ScreenAttr(1, 23), 0x20);  // new row in TextAttribute
  EXPECT_EQ(testpc::ScreenRow(24).substr(0, 6), "status");
}

TEST_F(ConsoleTest, WrapsPastTheRightEdgeAndScrollsAtTheBottom) {
  ConsoleGoto(80, 1);
  Write("A");
  EXPECT_EQ(testpc::ScreenChar(80, 1), 'A');
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 2);
  ConsoleGoto(80, 25);
  Write("Z");
  EXPECT_EQ(testpc::ScreenChar(80, 24), 'Z');  // scrolled up at once
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 25);
  EXPECT_EQ(testpc::ScreenChar(80, 25), ' ');
}

TEST_F(ConsoleTest, WindowPositionsAreRelative) {
  SetWindow(11, 6, 20, 8);
  EXPECT_EQ(testpc::CursorScreenX(), 11);
  EXPECT_EQ(testpc::CursorScreenY(), 6);
  // The window's last cell: 11 + 10 - 1 = 20 and 6 + 3 - 1 = 8 on the screen.
  ConsoleGoto(10, 3);
  EXPECT_EQ(testpc::CursorScreenX(), 20);
  EXPECT_EQ(testpc::CursorScreenY(), 8);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 3);
  // Outside the window: ignored.
  for (auto [x, y] : {std::pair{11, 1}, {1, 4}, {0, 1}, {1, 0}}) {
    // The window is 10 wide and 3 high, so each pair lies one step outside a single edge. The move
    // is dropped whole, not clamped to the nearest cell.
    ConsoleGoto(static_cast<int16_t>(x), static_cast<int16_t>(y));
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 3);
  }
  Write("W");  // wraps inside the window, scrolling it
  EXPECT_EQ(testpc::ScreenChar(20, 7), 'W');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(testpc::ScreenChar(21, 7), ' ');
}

TEST_F(ConsoleTest, InvertedOrOffScreenWindowIsIgnored) {
  SetWindow(5, 5, 10, 10);
  ConsoleGoto(2, 2);
  // Two rectangles are inverted and three reach past the screen by one. An accepted window would
  // home the cursor, so finding it still at 5 + 2 - 1 = 6 shows that the old window and position
  // are in force.
  for (auto [x1, y1, x2, y2] : {std::tuple{10, 1, 9, 5}, {1, 9, 80, 8}, {0, 1, 80, 25},
                                {1, 1, 81, 25}, {1, 1, 80, 26}}) {
    SetWindow(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
              static_cast<int16_t>(y2));
    EXPECT_EQ(testpc::CursorScreenX(), 6);
    EXPECT_EQ(testpc::CursorScreenY(), 6);
  }
}

TEST_F(ConsoleTest, ClearsUseTextAttribute) {
  Write("0123456789");
  ConsoleGoto(1, 2);
  Write("keep");
  ConsoleGoto(5, 1);
  TextAttribute = 0x47;
  ClearToLineEnd();
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 6), "0123  ");
  EXPECT_EQ(testpc::ScreenAttr(5, 1), 0x47);
  EXPECT_EQ(testpc::ScreenAttr(4, 1), 7);
  EXPECT_EQ(CursorColumn(), 5);
  // This window covers columns 2 and 3 of rows 2 and 3, so clearing it takes only the two middle
  // letters of "keep".
  SetWindow(2, 2, 3, 3);
  ClearWindow();
  EXPECT_EQ(testpc::ScreenRow(2).substr(0, 4), "k  p");
  EXPECT_EQ(testpc::ScreenAttr(3, 3), 0x47);
  EXPECT_EQ(testpc::CursorScreenX(), 2);
  EXPECT_EQ(testpc::CursorScreenY(), 2);
}

TEST_F(ConsoleTest, VideoMemoryIsTheScreen) {
  const uint8_t cells[4] = {'Q', 0x1F, 'R', 0x2E};
  // A cell is a character byte followed by an attribute byte, 160 bytes to a row, so offset 160 *
  // 2 + 2 is row 3, column 2.
  MemoryWrite(0xB800, 160 * 2 + 2, cells, 4);
  EXPECT_EQ(testpc::ScreenChar(2, 3), 'Q');
  EXPECT_EQ(testpc::ScreenAttr(3, 3), 0x2E);
  uint8_t back[4] = {};
  // Segment 0xB000 gives back the same cells as 0xB800 at the same offset.
  MemoryRead(0xB000, 160 * 2 + 2, back, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string(reinterpret_cast<const char*>(cells), 4));
  // 3999 = 24 * 160 + 79 * 2 + 1, the attribute byte of the last cell.
  PokeByte(0xB800, 3999, 0x70);
  EXPECT_EQ(testpc::ScreenAttr(80, 25), 0x70);
  EXPECT_EQ(PeekByte(0x0040, 0x0065), 0x29);
}

TEST_F(ConsoleTest, StdOutWriteGoesToTheConsoleAndIsRecorded) {
  StdOutWrite("\xFE Hello\r\n", 9);
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 7), "\xFE Hello");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(testpc::StdOutText(), "\xFE Hello\r\n");
}

TEST_F(ConsoleTest, StdInReadLineEchoes) {
  testpc::PushStdInLine("Jane Doe");
  char line[4];
  int length = -1;
  EXPECT_EQ(StdInReadLine(line, 4, &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(line, 4), "Jane");
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, KeysExtendedAndPolled) {
  EXPECT_FALSE(LocalKeyWaiting());
  testpc::PushKey('a');
  // An extended key takes two reads: first 0, then its code.
  testpc::PushExtendedKey(68);
  EXPECT_TRUE(LocalKeyWaiting());
  EXPECT_EQ(ReadLocalKey(), 'a');
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(ReadLocalKey(), 68);
  EXPECT_EQ(testpc::KeysLeft(), 0u);
}

TEST_F(ConsoleTest, PollingLoopSeesTimePassAndTheIdleHook) {
  const uint64_t start = testpc::NowMs();
  int polls = 0;
  testpc::SetIdleHook([&] {
    // Nothing in the test moves the clock, so the loop ends only if polling LocalKeyWaiting lets
    // time pass and runs this hook.
    if (testpc::NowMs() - start >= 2000) testpc::PushKey('x');
  });
  while (!LocalKeyWaiting()) ++polls;
  EXPECT_GT(polls, 10);
  EXPECT_EQ(ReadLocalKey(), 'x');
}

TEST_F(ConsoleTest, EndlessWaitFailsTheTest) {
  // With no key queued and no idle hook set the wait could not end, so the read throws instead of
  // hanging the test run.
  EXPECT_THROW(ReadLocalKey(), std::runtime_error);
}

}  // namespace
