// Alt-D: the shell while the caller waits, and the screen rebuilt after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/io/output.h"
#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "door/sysop/dos_shell.h"
#include "door/sysop/status_line.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// GetDir takes drive 0 as the current drive. The string is built from the returned length, so it
// does not depend on a terminator, and a failure gives "?", which cannot match a real directory.
std::string CurrentDosDirectory() {
  char path[256];
  int length = 0;
  if (GetDir(0, path, 255, &length) != 0) return "?";
  return std::string(path, static_cast<size_t>(length));
}

// DOS function 19h in AH returns the current drive in AL, counted from 0 for A.
uint8_t CurrentDrive() {
  Registers registers{};
  registers.ax = RegPair(0x19, 0);
  Intr(0x21, registers);
  return RegLow(registers.ax);
}

// The door's state is global and the current directory belongs to the whole process, so each test
// starts from reset globals inside its own scratch tree. "door" is where the door runs;
// "elsewhere" is where a handler can wander off to.
class DosShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDirectory_ = fs::current_path();
    scratch_ = std::make_unique<unit::TempDir>();
    root_ = scratch_->path;
    fs::create_directory(root_ / "door");
    fs::create_directory(root_ / "elsewhere");
    fs::current_path(root_ / "door");
    // The first test expects exactly this name as the program run, so the two must change
    // together.
    setenv("COMSPEC", "/bin/testshell", 1);

    testpc::Reset();
    ResetCallerInfo();
    ResetComDriver();
    ResetAnsiInterpreter();
    StatusHelpShown = false;
    SnowCheck = false;
    VideoSegment = 0xB800;
    // The window ends at row 23, which keeps rows 24 and 25 out of the door's output.
    SetWindow(1, 1, 80, 23);
  }

  void TearDown() override {
    // The handlers capture locals of the test body by reference. Those are gone by now, so the
    // handler must be dropped before anything could call it.
    testpc::SetExecHandler(nullptr);
    // Leave the scratch tree before its owner is released; one test has even removed the directory
    // the process started in.
    fs::current_path(savedDirectory_);
    scratch_.reset();
    unsetenv("COMSPEC");
  }

  // The line has to be attached before ComOpen opens the port on it. Tests that skip this helper
  // run without a caller on the line.
  static void RemoteCaller(bool ansi) {
    CallerInfo.BaudRate = 9600;
    CallerInfo.ComPort = 1;
    CallerInfo.AnsiGraphics = ansi;
    testpc::AttachLine(1);
    ComOpen(1);
  }

  // A door screen in two colours, the cursor at 10,5 in yellow on blue.
  static void DrawDoorScreen() {
    DoorColor(11, 0);
    for (int row = 1; row <= 4; ++row) {
      DoorGotoXY(1, static_cast<int16_t>(row));
      DoorWrite(("Row " + std::to_string(row)).c_str());
    }
    DoorColor(15, 4);
    DoorGotoXY(60, 22);
    DoorWrite("red bar");
    DoorGotoXY(1, 23);
    // Only 78 columns are filled. Writing on to column 80 of the window's last row would scroll
    // the screen.
    DoorWrite(std::string(78, '=').c_str());
    DoorGotoXY(10, 5);
    DoorColor(14, 1);
    DoorWrite("");
  }

  fs::path savedDirectory_;
  std::unique_ptr<unit::TempDir> scratch_;
  fs::path root_;
};

TEST_F(DosShellTest, RunsTheInterpreterAndRebuildsBothScreens) {
  RemoteCaller(true);
  DrawDoorScreen();
  uint8_t before[4000];
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      // Cells are kept as in text memory, character then attribute, 160 bytes to a row. Column 10
      // of row 5 lands at 4 * 160 + 9 * 2 = 658, its attribute at 659.
      before[(y - 1) * 160 + (x - 1) * 2] = testpc::ScreenChar(x, y);
      before[(y - 1) * 160 + (x - 1) * 2 + 1] = testpc::ScreenAttr(x, y);
    }
  }
  const std::string directoryBefore = CurrentDosDirectory();
  const uint8_t driveBefore = CurrentDrive();
  // Throws away the bytes sent while drawing, so the handler's take holds only what DosShell sent
  // before starting the interpreter.
  testpc::LineTakeSent();

  std::string program, tail, sentBeforeShell, shellRow1;
  uint8_t shellRow1Attr = 0, shellRow2 = 0;
  // This runs in place of the interpreter, the one moment when the shell's screen can be seen.
  // Taking the sent bytes here also splits the traffic: what is taken after Run belongs to the
  // rebuild alone.
  testpc::SetExecHandler([&](const std::string& p, const std::string& t) {
    program = p;
    tail = t;
    sentBeforeShell = testpc::LineTakeSent();
    shellRow1 = testpc::ScreenRow(1);
    shellRow1Attr = testpc::ScreenAttr(1, 1);
    shellRow2 = testpc::ScreenChar(1, 2);
    EXPECT_EQ(ChDir((root_ / "elsewhere").c_str()), 0);
    Registers select{};
    select.ax = RegPair(0x0E, 0);
    // Function 0Eh selects the drive in DL, again with 0 for A. Choosing 4 when the door is
    // already on 3 makes sure the drive really changes; otherwise the later check for its return
    // would prove nothing.
    select.dx = driveBefore == 3 ? 4 : 3;
    Intr(0x21, select);
    EXPECT_NE(CurrentDrive(), driveBefore);
    return 0;
  });
  // A result of -1 means DosShell returned normally instead of ending the program.
  EXPECT_EQ(testpc::Run([] { DosShell(); }), -1);
  EXPECT_EQ(CurrentDrive(), driveBefore);

  EXPECT_EQ(program, "/bin/testshell");
  EXPECT_EQ(tail, "");
  // Yellow, an empty line and the line, each line end in grey; nothing of
  // the local-only line.
  const std::string yellow = "\x1b[0;1;33;40m", grey = "\x1b[0;37;40m";
  EXPECT_EQ(sentBeforeShell,
            yellow + grey + "\r\n" + yellow + "Your sysop has dropped to DOS....." + grey + "\r\n" + yellow);
  // The text is 36 characters long, so 44 blanks complete the 80 columns and show that nothing of
  // the door screen is left on the row.
  EXPECT_EQ(shellRow1, "Type EXIT to return to the door....." + std::string(44, ' '));
  EXPECT_EQ(shellRow1Attr, 7);
  EXPECT_EQ(shellRow2, ' ');
  EXPECT_EQ(CurrentDosDirectory(), directoryBefore);

  for (int y = 1; y <= 23; ++y) {
    // Columns 79 and 80 of row 23 were never drawn and are left out of the comparison, as are rows
    // 24 and 25.
    for (int x = 1; x <= (y == 23 ? 78 : 80); ++x) {
      ASSERT_EQ(testpc::ScreenChar(x, y), before[(y - 1) * 160 + (x - 1) * 2]) << x << "," << y;
      ASSERT_EQ(testpc::ScreenAttr(x, y), before[(y - 1) * 160 + (x - 1) * 2 + 1]) << x << "," << y;
    }
  }
  EXPECT_EQ(testpc::CursorScreenX(), 10);
  EXPECT_EQ(testpc::CursorScreenY(), 5);
  // 0x1E is background 1 times 16 plus foreground 14, the yellow on blue the door had last chosen.
  EXPECT_EQ(TextAttribute, 0x1E);

  const std::string sent = testpc::LineTakeSent();
  EXPECT_EQ(sent.substr(0, 16), "\x1b[0;1;33;44m\x1b[2J") << "the door screen is cleared first";
  EXPECT_NE(sent.find("Row 1"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;1;37;41mred bar"), std::string::npos);
  // The colour comes back first and the cursor last. DOS blue is 1 but ANSI blue is 44, and the
  // position is sent row first, so column 10 of row 5 becomes 5;10.
  const std::string tailSent = "\x1b[0;1;33;44m \b\x1b[5;10H";
  // Without this check a short answer would make the subtraction below wrap round.
  ASSERT_GE(sent.size(), tailSent.size());
  EXPECT_EQ(sent.substr(sent.size() - tailSent.size()), tailSent);
}

TEST_F(DosShellTest, WithoutAnsiGraphicsTheScreenIsRebuiltInGrey) {
  RemoteCaller(false);
  DoorWrite("plain text");
  // A colour other than grey is set on purpose, so that the 7 checked at the end must come from
  // DosShell.
  TextAttribute = 0x1E;
  testpc::LineTakeSent();
  testpc::SetExecHandler([](const std::string&, const std::string&) { return 0; });
  EXPECT_EQ(testpc::Run([] { DosShell(); }), -1);
  const std::string sent = testpc::LineTakeSent();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << "no colour or cursor command";
  // Two bytes of line end, 34 of text, two more of line end and the form feed make 39. The form
  // feed clears the caller's screen where no ANSI command may be sent.
  EXPECT_EQ(sent.substr(0, 39), "\r\nYour sysop has dropped to DOS.....\r\n\x0c");
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 10), "plain text");
  EXPECT_EQ(TextAttribute, 7);
  // The cursor does not go back behind "plain text", at column 11 of row 1, as it does with ANSI
  // graphics.
  EXPECT_EQ(testpc::CursorScreenX(), 79);
  EXPECT_EQ(testpc::CursorScreenY(), 23);
}

TEST_F(DosShellTest, AnInterpreterThatCannotStartChangesNothing) {
  DoorWrite("local screen");
  int calls = 0;
  testpc::SetExecHandler([&](const std::string&, const std::string&) {
    ++calls;
    // Any result but 0 tells the door that the start failed; the count checked below shows that it
    // does not try again.
    return 2;
  });
  EXPECT_EQ(testpc::Run([] { DosShell(); }), -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 12), "local screen");
  // "local screen" is 12 characters long, so the cursor still stands right behind it.
  EXPECT_EQ(testpc::CursorScreenX(), 13);
  EXPECT_EQ(testpc::CursorScreenY(), 1);
}

TEST_F(DosShellTest, ARemovedDirectoryEndsTheProgramWithPathNotFound) {
  testpc::SetExecHandler([&](const std::string&, const std::string&) {
    EXPECT_EQ(ChDir((root_ / "elsewhere").c_str()), 0);
    // The handler has to move away first and then remove the empty directory. DosShell cannot go
    // back to it, so Run reports an exit code instead of -1.
    fs::remove(root_ / "door");
    return 0;
  });
  EXPECT_EQ(testpc::Run([] { DosShell(); }), DosPathNotFound);
}

}  // namespace
