// Screen copies: rectangles of video memory in the copy layout, and the
// rebuild of rows 1 to 23 on both channels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/io/output.h"
#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "door/sysop/screen_copy.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Cannot be mistaken for copied data: pattern characters stop at 122 and pattern attributes at
// 0x7F.
constexpr uint8_t Sentinel = 0xEE;

// Gives 33 to 122, so never a blank; cell 1,1 gives 33 + 20 = 53, the character '5'. Tests that
// blank the screen first rely on this to tell a restored cell from an untouched one.
uint8_t PatternChar(int x, int y) { return static_cast<uint8_t>('!' + (x * 7 + y * 13) % 90); }
uint8_t PatternAttr(int x, int y) { return static_cast<uint8_t>((x + y * 3) & 0x7F); }

class ScreenCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testpc::Reset();
    ResetCallerInfo();
    ResetComDriver();
    ResetAnsiInterpreter();
    SnowCheck = false;
    VideoSegment = 0xB800;
    SetWindow(1, 1, 80, 23);
  }

  // Every cell of video memory gets a character and attribute of its own.
  static void FillPattern() {
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        // A row is 80 cells of two bytes, character first, and coordinates count from 1: cell
        // 80,25 lies at 24 * 160 + 158 = 3998, the last cell of the 4000 bytes.
        const uint16_t offset = static_cast<uint16_t>((y - 1) * 160 + (x - 1) * 2);
        PokeByte(0xB800, offset, PatternChar(x, y));
        PokeByte(0xB800, static_cast<uint16_t>(offset + 1), PatternAttr(x, y));
      }
    }
  }

  static void RemoteCaller(bool ansi) {
    CallerInfo.BaudRate = 2400;
    CallerInfo.ComPort = 1;
    CallerInfo.AnsiGraphics = ansi;
    testpc::AttachLine(1);
    ComOpen(1);
    // Drops whatever opening the port may have sent, so that a later LineTakeSent holds the resend
    // alone.
    testpc::LineTakeSent();
  }
};

// Corners are inclusive and count from 1; `bytes` is width * height * 2, so columns 1 to 80 of
// rows 7 to 10 take 80 * 4 * 2 = 640.
struct Rectangle {
  int16_t x1, y1, x2, y2;
  size_t bytes;
};

TEST_F(ScreenCopyTest, SaveScreenFillsTheRectangleRowByRow) {
  FillPattern();
  const Rectangle cases[] = {
      {1, 5, 79, 5, 158}, {1, 7, 80, 10, 640}, {10, 3, 12, 4, 12}, {1, 1, 80, 25, 4000}, {80, 25, 80, 25, 2},
  };
  for (const Rectangle& r : cases) {
    SCOPED_TRACE(testing::Message() << r.x1 << "," << r.y1 << " to " << r.x2 << "," << r.y2);
    // Larger than the full screen's 4000 bytes, so that even that case has a sentinel byte just
    // behind the copy.
    std::vector<uint8_t> buffer(4100, Sentinel);
    SaveScreen(r.x1, r.y1, r.x2, r.y2, buffer.data());
    EXPECT_EQ(buffer[r.bytes], Sentinel) << "written past the copy";
    size_t i = 0;
    for (int y = r.y1; y <= r.y2; ++y) {
      for (int x = r.x1; x <= r.x2; ++x) {
        ASSERT_EQ(buffer[i], PatternChar(x, y)) << "cell " << x << "," << y;
        ASSERT_EQ(buffer[i + 1], PatternAttr(x, y)) << "cell " << x << "," << y;
        i += 2;
      }
    }
    EXPECT_EQ(i, r.bytes);
  }
}

TEST_F(ScreenCopyTest, RestoreScreenWritesOnlyItsRectangle) {
  FillPattern();
  uint8_t whole[4000];
  SaveScreen(1, 1, 80, 25, whole);
  // Columns 5 to 20 are 16 cells and rows 2 to 6 are 5, at two bytes each.
  uint8_t part[16 * 5 * 2];
  SaveScreen(5, 2, 20, 6, part);
  // Wipes the whole screen to blanks in attribute 7, so pattern characters found later must come
  // from the restore, and a write outside the rectangle shows up.
  for (uint16_t offset = 0; offset < 4000; offset += 2) {
    PokeByte(0xB800, offset, ' ');
    PokeByte(0xB800, static_cast<uint16_t>(offset + 1), 7);
  }
  RestoreScreen(5, 2, 20, 6, part);
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const bool inside = x >= 5 && x <= 20 && y >= 2 && y <= 6;
      ASSERT_EQ(testpc::ScreenChar(x, y), inside ? PatternChar(x, y) : ' ') << x << "," << y;
      ASSERT_EQ(testpc::ScreenAttr(x, y), inside ? PatternAttr(x, y) : 7) << x << "," << y;
    }
  }
  RestoreScreen(1, 1, 80, 25, whole);
  uint8_t again[4000];
  SaveScreen(1, 1, 80, 25, again);
  EXPECT_EQ(std::memcmp(whole, again, sizeof whole), 0);
}

TEST_F(ScreenCopyTest, SnowStepsBracketTheWholeCopyOnce) {
  SnowCheck = true;
  // Puts a known mode value at 40:65, where the BIOS keeps its copy of the CGA mode register; the
  // copy is expected to write this same value back when it finishes.
  PokeByte(0x40, 0x65, 0x29);
  testpc::ClearPortWrites();
  uint8_t buffer[640];
  SaveScreen(1, 7, 80, 10, buffer);
  RestoreScreen(1, 7, 80, 10, buffer);
  std::vector<int> modeWrites;
  for (const testpc::PortWrite& w : testpc::PortWrites()) {
    if (w.port == 0x3D8) modeWrites.push_back(w.value);
  }
  // One pair for the save and one for the restore. Bracketing each of the four rows separately
  // would give sixteen writes instead of four.
  EXPECT_EQ(modeWrites, (std::vector<int>{0x25, 0x29, 0x25, 0x29}));
}

// A crafted copy: character and attribute of each of the first cells; the
// rest of the copy is blanks in attribute 0x1E.
struct ResendCase {
  const char* name;
  bool ansi;
  std::vector<uint8_t> attributes;
  std::string expectedStart;
};

TEST_F(ScreenCopyTest, ResendScreenSendsAColourOnlyWhereTheAttributeChanges) {
  const std::string seq07 = "\x1b[0;37;40m";
  // Attribute 0x1E splits into background 1, blue, sent as 44, and foreground 0xE, bright yellow,
  // sent as 1;33. The leading 0 resets the earlier colour, so every sequence stands alone.
  const std::string seq1E = "\x1b[0;1;33;44m";
  const std::string seq4F = "\x1b[0;1;37;41m";
  // In the first case 'a' and 'b' have attribute 0 and go out bare, then 0x1E brings one sequence
  // before 'c'. Each list ends in 0x1E, the attribute of the blanks after it, so those blanks need
  // no further sequence.
  const ResendCase cases[] = {
      {"first cell attribute 0 sends none", true, {0, 0, 0x1E}, "ab" + seq1E + "c"},
      {"a run of one attribute sends one", true, {0x07, 0x07, 0x07, 0x1E}, seq07 + "abc" + seq1E + "d"},
      {"back and forth", true, {0x07, 0x1E, 0x07, 0x1E}, seq07 + "a" + seq1E + "b" + seq07 + "c" + seq1E + "d"},
      {"no ANSI graphics sends none", false, {0x07, 0x1E, 0x4F, 0x1E}, "abcd"},
  };
  for (const ResendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so colour state left by the previous resend must not leak
    // into this one.
    ResetAnsiInterpreter();
    RemoteCaller(c.ansi);
    uint8_t copy[4000];
    for (int i = 0; i < 2000; ++i) {
      copy[i * 2] = ' ';
      copy[i * 2 + 1] = 0x1E;
    }
    for (size_t i = 0; i < c.attributes.size(); ++i) {
      copy[i * 2] = static_cast<uint8_t>('a' + i);
      copy[i * 2 + 1] = c.attributes[i];
    }
    // Columns 79 and 80 of row 23 and the status rows are never sent.
    const int row23col79 = (22 * 80 + 78) * 2;
    copy[row23col79] = 'Y';
    copy[row23col79 + 1] = 0x4F;
    copy[row23col79 + 2] = 'Z';
    copy[row23col79 + 3] = 0x4F;
    copy[24 * 160] = 'S';
    copy[24 * 160 + 1] = 0x4F;
    ConsoleGoto(1, 1);
    ResendScreen(copy);
    const std::string sent = testpc::LineTakeSent();
    ASSERT_EQ(sent.substr(0, c.expectedStart.size()), c.expectedStart);
    const std::string rest = sent.substr(c.expectedStart.size());
    // Rows 1 to 23 hold 1840 cells, less the two unsent ones and the crafted ones: four attributes
    // leave 1834 blanks.
    const size_t blanks = 23 * 80 - 2 - c.attributes.size();
    EXPECT_EQ(rest, std::string(blanks, ' '));
    // The local screen shows the same, and no row has scrolled.
    EXPECT_EQ(testpc::ScreenChar(1, 1), 'a');
    EXPECT_EQ(testpc::ScreenChar(79, 23), ' ');
    EXPECT_EQ(testpc::CursorScreenY(), 23);
    // Row 23 receives 78 characters, so the cursor rests on column 79. Writing through column 80
    // would wrap at the bottom of the window and scroll it.
    EXPECT_EQ(testpc::CursorScreenX(), 79);
    // Without ANSI graphics no colour is sent, so the copy's attributes are not expected on the
    // local screen.
    if (c.ansi) {
      EXPECT_EQ(testpc::ScreenAttr(80, 22), 0x1E);
    }
  }
}

TEST_F(ScreenCopyTest, ResendScreenRebuildsTheLocalScreenOfTheCopy) {
  FillPattern();
  uint8_t copy[4000];
  SaveScreen(1, 1, 80, 25, copy);
  TextAttribute = 7;
  // Removes the pattern from the window, so that the characters compared below can come only from
  // the resend and not from FillPattern.
  ClearWindow();
  ResendScreen(copy);
  for (int y = 1; y <= 23; ++y) {
    // Row 23 is compared up to column 78 only, the last cell that is resent.
    for (int x = 1; x <= (y == 23 ? 78 : 80); ++x) {
      ASSERT_EQ(testpc::ScreenChar(x, y), PatternChar(x, y)) << x << "," << y;
      ASSERT_EQ(testpc::ScreenAttr(x, y), PatternAttr(x, y)) << x << "," << y;
    }
  }
  // The copy holds 'K' here (33 + 852 % 90 = 75); a blank proves that the cell kept what
  // ClearWindow left.
  EXPECT_EQ(testpc::ScreenChar(79, 23), ' ');
}

}  // namespace
