// Dual-channel output on the test PC: the ANSI colour sequences, the local
// screen, and the bytes a remote caller receives.
#include <gtest/gtest.h>

#include <string>

#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/io/output.h"
#include "door/serial/uart.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Drives the door's output routines and compares what reaches the serial line, the local screen
// and the text attribute. Remote tests reset the door, open a caller on the emulated line, run one
// operation and take the bytes sent; local tests leave the caller's baud rate at its reset value,
// and nothing goes to the port. The attribute joins both sides, because text written locally is
// interpreted for ANSI sequences and the current colours are read back from the result.
std::string Bytes(const ShortString& s) { return std::string(s.text, s.length); }

void ResetDoor() {
  testpc::Reset();
  ResetCallerInfo();
  ResetAnsiInterpreter();
  ResetComDriver();
}

// A caller on COM1 at 2400 bps, with nothing sent yet.
void OpenRemoteCaller() {
  // The line is attached before the port is opened on it. The last call throws away whatever was
  // sent so far, so a test sees just the bytes of its own operation.
  testpc::AttachLine(1);
  CallerInfo.BaudRate = 2400;
  CallerInfo.ComPort = 1;
  ComOpen(1);
  ComSetParams(2400, 8, 0, 1);
  testpc::LineTakeSent();
}

struct ColorSequenceCase {
  int16_t attribute;
  const char* sequence;
};

// Bit 7 gives 5 and bit 3 gives 1, and red and blue change places between PC and ANSI numbering.
// For 0x1E the foreground 14 is bright plus 6, which gives 1;33, and the background 1 is blue,
// which gives 44.
TEST(AnsiColorSequence, BlinkBeforeBrightThenForegroundThenBackground) {
  const ColorSequenceCase cases[] = {
      {0x07, "\x1b[0;37;40m"},
      {0x1E, "\x1b[0;1;33;44m"},
      {0x8C, "\x1b[0;5;1;31;40m"},
      {0x00, "\x1b[0;30;40m"},
      {0x71, "\x1b[0;34;47m"},
      {0xFF, "\x1b[0;5;1;37;47m"},
      {0x165, "\x1b[0;35;43m"},  // only the low 8 bits count
      {-1, "\x1b[0;5;1;37;47m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bytes(AnsiColorSequence(c.attribute)), c.sequence) << "attribute " << c.attribute;
  }
}

// The limit is reached by 0xFF: escape, bracket and the twelve characters of 0;5;1;37;47m make 14.
TEST(AnsiColorSequence, AtMostFourteenCharacters) {
  for (int a = 0; a < 256; ++a) EXPECT_LE(AnsiColorSequence(static_cast<int16_t>(a)).length, 14) << a;
}

// What the caller receives for each operation, with and without ANSI.
struct RemoteCase {
  const char* name;
  bool ansi;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*operation)();
  const char* sent;
};

TEST(DualOutput, RemoteCallerReceivesTheseBytes) {
  const RemoteCase cases[] = {
      {"DoorWrite is unchanged", true, [] { DoorWrite(Str("a\x1b[1mb\x07", 7)); }, "a\x1b[1mb\x07"},
      {"DoorWriteLn colour dance", true,
       [] {
         // Colour 14 on 1 is sent first, then the text, then grey 0x07, the line end, and the
         // colour again. The line end itself thus goes out in grey, and later text continues in
         // the old colour.
         DoorColor(14, 1);
         DoorWriteLn("hi");
       },
       "\x1b[0;1;33;44mhi\x1b[0;37;40m\r\n\x1b[0;1;33;44m"},
      {"DoorWriteLn of an empty text", true,
       [] {
         // Even without text the line end is wrapped in the grey sequence and the restored colour.
         DoorColor(2, 0);
         DoorWriteLn("");
       },
       "\x1b[0;32;40m\x1b[0;37;40m\r\n\x1b[0;32;40m"},
      {"DoorWriteLn keeps the colour the text set", true, [] { DoorWriteLn("\x1b[0;36;41mx"); },
       "\x1b[0;36;41mx\x1b[0;37;40m\r\n\x1b[0;36;41m"},
      {"DoorColor(15, 8) blinks", true, [] { DoorColor(15, 8); }, "\x1b[0;5;1;37;40m"},
      {"DoorGotoXY row first", true, [] { DoorGotoXY(3, 23); }, "\x1b[23;3H"},
      {"DoorClearScreen with ANSI", true, [] { DoorClearScreen(); }, "\x1b[2J\x1b[H"},
      {"DoorClearWindow with ANSI", true, [] { DoorClearWindow(); }, "\x1b[2J\x1b[H"},
      {"no ANSI: DoorClearWindow is a form feed", false, [] { DoorClearWindow(); }, "\x0c"},
      {"no ANSI: DoorColor and DoorGotoXY send nothing", false,
       [] {
         DoorColor(14, 1);
         DoorGotoXY(3, 23);
       },
       ""},
      {"no ANSI: plain line end", false, [] { DoorWriteLn("hi"); }, "hi\r\n"},
      {"no ANSI: form feed clears", false, [] { DoorClearScreen(); }, "\x0c"},
      {"no ANSI: escape sequences in a text still go out", false, [] { DoorWrite("\x1b[2J"); }, "\x1b[2J"},
  };
  for (const auto& c : cases) {
    ResetDoor();
    // Must follow ResetDoor, which puts the caller record back to its defaults, with ANSI on.
    CallerInfo.AnsiGraphics = c.ansi;
    OpenRemoteCaller();
    c.operation();
    EXPECT_EQ(testpc::LineTakeSent(), c.sent) << c.name;
  }
}

TEST(DualOutput, RestoringTheColourPairResendsBlink) {
  ResetDoor();
  OpenRemoteCaller();
  DoorColor(14, 1);
  EXPECT_EQ(CurrentForeground(), 14);
  EXPECT_EQ(CurrentBackground(), 1);
  // The sequence passes through DoorWrite as text, yet it sets the blink bit locally: 0x1E becomes
  // 0x9E. The background is the whole upper half of the attribute, so it reads 9 rather than 1.
  DoorWrite("\x1b[5m");
  EXPECT_EQ(CurrentBackground(), 9);
  testpc::LineTakeSent();
  // Passing the pair back rebuilds 0x9E, as 9 * 16 + 14, so saving and restoring the two numbers
  // does not lose the blink.
  DoorColor(CurrentForeground(), CurrentBackground());
  EXPECT_EQ(testpc::LineTakeSent(), "\x1b[0;5;1;33;44m");
  EXPECT_EQ(TextAttribute, 0x9E);
}

TEST(DualOutput, LocalLogOnSendsNothingToThePort) {
  ResetDoor();
  testpc::AttachLine(1);
  // Cleared after the line is attached, so the empty list below speaks for the door's output
  // alone.
  testpc::ClearPortWrites();
  DoorColor(14, 1);
  DoorWriteLn("local");
  DoorGotoXY(3, 4);
  DoorClearScreen();
  EXPECT_TRUE(testpc::PortWrites().empty());
  EXPECT_EQ(testpc::LineTakeSent(), "");
}

TEST(DualOutput, LocalScreenFollowsColourAndPosition) {
  ResetDoor();
  DoorColor(15, 8);
  EXPECT_EQ(TextAttribute, 0x8F);
  EXPECT_EQ(CurrentForeground(), 15);
  EXPECT_EQ(CurrentBackground(), 8);
  DoorGotoXY(3, 23);
  EXPECT_EQ(testpc::CursorScreenX(), 3);
  EXPECT_EQ(testpc::CursorScreenY(), 23);
  DoorWrite("Q");
  EXPECT_EQ(testpc::ScreenChar(3, 23), 'Q');
  EXPECT_EQ(testpc::ScreenAttr(3, 23), 0x8F);
}

TEST(DualOutput, LineEndIsGreyAndTheColourComesBack) {
  ResetDoor();
  SetWindow(1, 1, 80, 23);
  DoorColor(10, 1);
  DoorWriteLn("ab");
  EXPECT_EQ(TextAttribute, 0x1A);
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 2);
  // The cell keeps 0x1A because the text is written before the attribute turns grey for the line
  // end.
  EXPECT_EQ(testpc::ScreenAttr(1, 1), 0x1A);
}

TEST(DualOutput, WithoutAnsiNothingChangesLocally) {
  ResetDoor();
  CallerInfo.AnsiGraphics = false;
  DoorWrite("xy");
  DoorColor(14, 1);
  DoorGotoXY(10, 10);
  // The colour call is ignored, and the cursor stays at column 3, where the two letters left it,
  // instead of going to 10, 10. Clearing the screen still works without ANSI and removes the x.
  EXPECT_EQ(TextAttribute, 0x07);
  EXPECT_EQ(testpc::CursorScreenX(), 3);
  EXPECT_EQ(testpc::CursorScreenY(), 1);
  DoorClearScreen();
  EXPECT_EQ(testpc::ScreenChar(1, 1), ' ');
}

}  // namespace
