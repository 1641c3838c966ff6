// DoorStart and DoorShutdown on the test PC: the door comes up with its
// window and status line, the exit chain ends with DoorShutdown, and an
// error of the start-up stays readable on the sysop's screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/caller_info.h"
#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

using unit::S;
using unit::TempDir;

namespace fs = std::filesystem;

// Starts the door with a command line and a small configuration file, then checks the globals, the
// screen and the port writes it leaves behind. The door keeps its state in globals, so Fresh
// resets those as well as the machine before a start. testpc::Run gives -1 when DoorStart returns
// and the exit code when it halts. Running Halt afterwards plays the end of the program, which
// takes the exit chain through DoorShutdown. The last tests call the small helpers of the start-up
// directly.
void Fresh(const std::vector<std::string>& arguments) {
  testpc::Reset(arguments);
  ResetCallerInfo();
  ResetComDriver();
  StatusLineDrawn = false;
  StatusHelpShown = false;
  SavedCursorShape = 0xFFFF;
  IrqOverride = 0;
}

int earlierHandlerRuns = 0;
void EarlierHandler() { ++earlierHandlerRuns; }

TEST(DoorStart, LocalLogonBringsUpWindowAndStatusLine) {
  TempDir dir;
  // The second line of the configuration is the drop file's directory and the fifth the locked
  // rate; 0 locks none.
  const std::string config = dir.Write("q.cfg", "GAP\n\n\n\n0\n");
  Fresh({config, "/L"});
  testpc::SetClock(1995, 3, 7, 21, 15, 30, 50);
  testpc::PushStdInLine("Jane Doe");
  // Has to be set before the start, which saves it in PreviousExitHandler and puts DoorShutdown in
  // its place.
  ExitProc = EarlierHandler;
  EXPECT_EQ(testpc::Run(DoorStart), -1) << testpc::StdOutText();

  EXPECT_EQ(ExitProc, DoorShutdown);
  EXPECT_EQ(PreviousExitHandler, EarlierHandler);
  EXPECT_EQ(S(CallerInfo.FirstName), "Jane");
  EXPECT_EQ(StartTime.Hour, 21);
  EXPECT_EQ(StartTime.Minute, 15);
  EXPECT_EQ(StartTime.Second, 30);
  EXPECT_FALSE(SnowCheck);
  EXPECT_EQ(VideoSegment, 0xB800);
  EXPECT_EQ(TextAttribute, 7);
  EXPECT_FALSE(ComPortOpen);
  // The log-on lines are cleared; the cursor is home in the door window.
  EXPECT_EQ(testpc::ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 1);
  EXPECT_EQ(testpc::ScreenRow(24).substr(0, 10), " Jane Doe ");
  EXPECT_EQ(testpc::ScreenRow(25).substr(51, 7), "(LOCAL)");
  EXPECT_EQ(testpc::ScreenAttr(80, 25), 112);
  EXPECT_TRUE(StatusLineDrawn);
  // The door window ends at row 23: row 24 lies outside it.
  ConsoleGoto(5, 23);
  // This move must be ignored, so the cursor stays where the move before it went, at column 5 of
  // row 23.
  ConsoleGoto(1, 24);
  EXPECT_EQ(testpc::CursorScreenX(), 5);
  EXPECT_EQ(testpc::CursorScreenY(), 23);

  // The end of the program: DoorShutdown runs once and ends the chain.
  earlierHandlerRuns = 0;
  // A changed attribute shows that the shutdown goes back to 7 before it clears the two status
  // rows.
  TextAttribute = 0x1E;
  EXPECT_EQ(testpc::Run([] { Halt(0); }), 0);
  // The handler saved by the start is not called again: the chain stops at DoorShutdown.
  EXPECT_EQ(earlierHandlerRuns, 0);
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(TextAttribute, 7);
  for (int row : {24, 25}) {
    EXPECT_EQ(testpc::ScreenRow(row), std::string(80, ' '));
    EXPECT_EQ(testpc::ScreenAttr(1, row), 7);
    EXPECT_EQ(testpc::ScreenAttr(80, row), 7);
  }
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 24);
}

TEST(DoorStart, AnErrorOnRowTwentyFourStaysReadable) {
  Fresh({});
  // A start without arguments fails, and from here its message lands on row 24. After a complete
  // start the shutdown blanks rows 24 and 25, which would wipe the message; here the status line
  // was never drawn.
  ConsoleGoto(1, 24);
  EXPECT_EQ(testpc::Run(DoorStart), 0);
  EXPECT_EQ(testpc::ScreenRow(24).substr(0, 9), "\xFE ERROR: ");
  EXPECT_EQ(testpc::BeepCount(), 2);
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_FALSE(StatusLineDrawn);
}

TEST(DoorStart, LockedRateProgramsThePortWhateverTheCallerRate) {
  TempDir dir;
  dir.Write("DOOR.SYS", "COM1:\n2400\n8\n1\n");
  const std::string config = dir.Write("q.cfg", "GAP\n" + dir.path.string() + "\n\n\n38400\n");
  Fresh({config});
  // The line is attached before the start, which opens the port.
  testpc::AttachLine(1);
  EXPECT_EQ(testpc::Run(DoorStart), -1) << testpc::StdOutText();
  EXPECT_EQ(testpc::StdOutText(), "\xFE Serial port locked at: 38400\r\n");
  // The lock changes only the port's speed; the caller record keeps the 2400 from DOOR.SYS.
  EXPECT_EQ(CallerInfo.BaudRate, 2400);
  EXPECT_TRUE(ComPortOpen);
  // The divisor latch of COM1 gets 115200 / 38400 = 3.
  bool divisorLatch = false;
  bool divisorThree = false;
  for (const auto& write : testpc::PortWrites()) {
    // Bit 7 of the line control register at 0x3FB decides what a write to 0x3F8 means: the
    // divisor's low byte while it is set, a data byte otherwise. The writes are therefore followed
    // in order, and a 3 counts only while the latch is open.
    if (write.port == 0x3FB) divisorLatch = (write.value & 0x80) != 0;
    if (write.port == 0x3F8 && divisorLatch && write.value == 3) divisorThree = true;
  }
  EXPECT_TRUE(divisorThree);
  testpc::Run([] { Halt(0); });
  EXPECT_FALSE(ComPortOpen);
}

TEST(DoorStart, FirstNameIsTheNameUpToItsFirstBlank) {
  // Leading blanks are not trimmed, so " Lead" has an empty first name.
  const std::pair<const char*, const char*> cases[] = {
      {"John Smith", "John"}, {"Madonna", "Madonna"}, {" ", ""}, {"", ""}, {"A  B", "A"}, {" Lead", ""},
  };
  for (const auto& [name, first] : cases) EXPECT_EQ(S(FirstNameOf(Str(name))), first) << name;
}

TEST(DoorStart, FileExistsNeedsReadAndWriteAccess) {
  TempDir dir;
  const std::string writable = dir.Write("writable.dat", "x");
  const std::string readOnly = dir.Write("readonly.dat", "x");
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testpc::Reset();
  EXPECT_TRUE(FileExists(Str(writable.c_str())));
  EXPECT_TRUE(FileExists(Str((dir.path.string() + "\\WRITABLE.DAT").c_str())));
  EXPECT_FALSE(FileExists(Str(readOnly.c_str())));
  EXPECT_FALSE(FileExists(Str(dir.path.string().c_str())));
  EXPECT_FALSE(FileExists(Str((dir.path.string() + "/missing.dat").c_str())));
  EXPECT_FALSE(FileExists(Str("")));
}

TEST(DoorStart, LocalMessageBytes) {
  testpc::Reset();
  LocalMessage(Str("Local Logon"), false);
  LocalMessage(Str("ERROR: Invalid Nonstandard IRQ!"), true);
  EXPECT_EQ(testpc::StdOutText(), "\xFE Local Logon\r\n\a\a\xFE ERROR: Invalid Nonstandard IRQ!\r\n");
}

}  // namespace
