// DOOR32.SYS as today's BBSes write it, black-box: the comm handle as the
// caller's line with no QUILLORY_COM1 (a socket on comm type 2, a tty on
// comm type 1, nothing on comm type 0), the caller on the status line and
// in wish.1, the BBS's descriptor left to the BBS, and every bad handle
// ending the start before anything is shown.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::BbsLineCopy;
using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::JoinLines;
using harness::Printable;
using harness::ScratchDir;
using harness::ShowsInColour;
using harness::SysopRowOf;
using harness::texts::kRuler;
using harness::texts::kSelection;

const std::string kClock = "@1995-03-07 10:00:00 x4";

// A telnet caller on node 4 as a BBS of today writes DOOR32.SYS.
std::vector<std::string> Door32Lines(const std::string& commType = "2", const std::string& handle = "3",
                                     const std::string& rate = "38400") {
  return {commType, handle, rate, "Mystic BBS v1.12 A48", "17", "Jane Caller", "Pixel", "80", "42", "1", "4"};
}

// The same caller in DOOR.SYS, for the line named by QUILLORY_COM1.
harness::DropCaller SameCallerInDoorSys() {
  harness::DropCaller caller;
  caller.name = "Pixel";
  caller.security = "80";
  caller.minutes = "42";
  caller.node = "4";
  return caller;
}

void WriteDoor32Call(const ScratchDir& dir, const std::vector<std::string>& lines) {
  dir.Write("door.cfg", harness::ConfigText("DOOR32", dir.path()));
  dir.Write("DOOR32.SYS", JoinLines(lines, "\r\n"));
}

// What one call gives: the caller's bytes as they came over the line and
// wish.1.
struct CallRecord {
  std::string callerRaw;
  std::string wishFile;
};

// The caller adds a one-line wish list and quits; the status line shows
// the caller on the way. The BBS's copy of descriptor 3 is taken at the
// start and checked after the end.
void RunCall(DoorSetup setup, bool door32, CallRecord& record) {
  ScratchDir dir;
  if (door32) {
    WriteDoor32Call(dir, Door32Lines());
  } else {
    harness::WriteDoorSysCall(dir, SameCallerInDoorSys());
  }
  setup.args = {"door.cfg"};
  setup.fakeTime = kClock;
  DoorRun door(dir, setup);
  BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(door.pid(), 3), "");
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  ASSERT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
  const auto& s = door.sysop();
  EXPECT_TRUE(ShowsInColour(s, 2, 24, "Pixel ", 0x70)) << door.Describe();
  EXPECT_TRUE(ShowsInColour(s, 2, 25, "Security Level: 80 ", 0x70)) << door.Describe();
  EXPECT_TRUE(ShowsInColour(s, 52, 25, "(38400)", 0x70)) << door.Describe();
  EXPECT_TRUE(ShowsInColour(s, 66, 25, "Time Left : 42", 0x70)) << door.Describe();
  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
  door.CallerTypes("TELEMATE 4.20\r\r");
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.caller().Shows(25, 11, kSelection) && !dir.Read("wish.1").empty();
  })) << door.Describe();
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0) << door.Describe();
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
  EXPECT_TRUE(harness::CallerGotColourResetLast(door));
  EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(door, bbs));
  record.callerRaw = door.callerRawBytes();
  record.wishFile = dir.Read("wish.1");
}

// Comm type 2: the socket the BBS left open as descriptor 3, and no
// QUILLORY_COM1. The caller receives byte for byte what the same caller
// receives on fd:3, so the door takes the telnet stream as the BBS
// negotiated it and sends no negotiation of its own.
TEST(Door32Sys, TelnetHandleIsTheCallersLine) {
  DoorSetup byHandle;
  byHandle.line = CallerLine::kSocketPair;
  byHandle.lineByHandle = true;
  CallRecord door32;
  ASSERT_NO_FATAL_FAILURE(RunCall(byHandle, true, door32));

  DoorSetup onFd;
  onFd.line = CallerLine::kSocketPair;
  CallRecord reference;
  ASSERT_NO_FATAL_FAILURE(RunCall(onFd, false, reference));

  EXPECT_EQ(door32.callerRaw.find('\xFF'), std::string::npos) << "the door negotiated telnet";
  EXPECT_EQ(Printable(door32.callerRaw), Printable(reference.callerRaw));
  EXPECT_EQ(Printable(door32.wishFile),
            Printable("Pixel Reqested the Following on: 03/07/1995\r\nTELEMATE 4.20\r\n\r\n"));
  EXPECT_EQ(door32.wishFile, reference.wishFile);
}

// QUILLORY_COM1 set as well: the drop file's handle wins. The listen: line
// would wait for a caller of its own, so a door that took it would never
// reach the menu.
TEST(Door32Sys, HandleWinsOverQuilloryCom1) {
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.lineByHandle = true;
  setup.env = {{"QUILLORY_COM1", "listen:127.0.0.1:0"}};
  CallRecord record;
  ASSERT_NO_FATAL_FAILURE(RunCall(setup, true, record));
  EXPECT_EQ(record.callerRaw.find('\xFF'), std::string::npos);
}

// Comm type 1: an open tty (a pty here) as descriptor 3, raw at the rate of
// line 3; after Q the line is not hung up and the BBS's descriptor still
// reaches the caller.
TEST(Door32Sys, SerialHandleIsTheCallersLine) {
  ScratchDir dir;
  WriteDoor32Call(dir, Door32Lines("1", "3", "19200"));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.fakeTime = kClock;
  setup.line = CallerLine::kPty;
  setup.lineByHandle = true;
  DoorRun door(dir, setup);
  BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(door.pid(), 3), "");
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  ASSERT_TRUE(door.WaitSysop(52, 25, "(19200)")) << door.Describe();
  termios line{};
  ASSERT_EQ(tcgetattr(bbs.fd(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), B19200);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u) << "the line is raw";
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(harness::CallerGotColourResetLast(door));

  ASSERT_EQ(tcgetattr(bbs.fd(), &line), 0) << std::strerror(errno);
  EXPECT_NE(cfgetospeed(&line), B0) << "hung up";
  EXPECT_EQ(line.c_cflag & HUPCL, 0u) << "the BBS's last close would drop DTR";
  const std::string fromBbs = "BBS MAIN MENU\r\n";
  ASSERT_EQ(write(bbs.fd(), fromBbs.data(), fromBbs.size()), static_cast<ssize_t>(fromBbs.size()));
  EXPECT_TRUE(door.WaitCallerBytes(fromBbs, 0, 5000)) << Printable(door.callerBytes());
}

// Comm type 0: a local call. Nothing reaches the socket the BBS left as
// descriptor 3 although its handle is on line 2; the sysop has the door.
TEST(Door32Sys, CommTypeZeroIsALocalCall) {
  ScratchDir dir;
  WriteDoor32Call(dir, Door32Lines("0", "3", "0"));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.fakeTime = kClock;
  setup.line = CallerLine::kSocketPair;
  setup.lineByHandle = true;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
  EXPECT_TRUE(door.sysop().Shows(2, 24, "Pixel ")) << door.Describe();
  EXPECT_TRUE(door.sysop().Shows(52, 25, "(LOCAL)")) << door.Describe();
  door.TypeLocal("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_EQ(door.callerRawBytes(), "") << Printable(door.callerRawBytes());
}

// The options of QUILLORY_COM1 apply to the line DOOR32.SYS hands over,
// whether the value is "door32" (the handed-over line itself) or another
// line that the handle replaces: a UTF-8 caller gets UTF-8.
TEST(Door32Sys, HandleTakesTheLineOptionsOfQuilloryCom1) {
  for (const char* setting : {"door32,utf8", "listen:127.0.0.1:0,utf8"}) {
    SCOPED_TRACE(setting);
    ScratchDir dir;
    WriteDoor32Call(dir, Door32Lines());
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.fakeTime = kClock;
    setup.line = CallerLine::kSocketPair;
    setup.lineByHandle = true;
    setup.callerUtf8 = true;
    setup.env = {{"QUILLORY_COM1", setting}};
    DoorRun door(dir, setup);
    ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
    // The start-up square, CP437 0xFE, as its UTF-8 glyph.
    EXPECT_NE(door.callerRawBytes().find("\xE2\x96\xA0"), std::string::npos) << Printable(door.callerRawBytes());
    EXPECT_EQ(door.callerRawBytes().find('\xFE'), std::string::npos);
    door.CallerTypes("Q");
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
    EXPECT_EQ(door.exitCode(), 0);
  }
}

// "door32" with a drop file that hands over no line: the door ends as it
// opens the port, naming the variable.
TEST(Door32Sys, HandedOverLineWithoutAHandle) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir, SameCallerInDoorSys());
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.fakeTime = kClock;
  setup.env = {{"QUILLORY_COM1", "door32,utf8"}};
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_GT(SysopRowOf(door, "COM1 has no line: QUILLORY_COM1=door32,utf8 cannot be opened:"), 0) << door.Describe();
  EXPECT_GT(SysopRowOf(door, "no DOOR32.SYS handed over a line for it."), 0) << door.Describe();
}

struct BadHandleCase {
  const char* name;
  std::string commType;
  std::string handle;
  CallerLine line;  // inherited as descriptor 3
  std::string message;
};

void PrintTo(const BadHandleCase& c, std::ostream* os) { *os << c.name; }

const BadHandleCase kBadHandles[] = {
    {"TelnetHandleNotOpen", "2", "200", CallerLine::kSocketPair,
     "ERROR: DOOR32.SYS comm handle 200 is not an open descriptor!"},
    {"NegativeHandle", "2", "-1", CallerLine::kSocketPair,
     "ERROR: DOOR32.SYS comm handle -1 is not an open descriptor!"},
    {"TelnetHandleIsATty", "2", "3", CallerLine::kPty, "ERROR: DOOR32.SYS comm handle 3 is not a socket!"},
    {"TelnetHandleIsStandardInput", "2", "0", CallerLine::kSocketPair,
     "ERROR: DOOR32.SYS comm handle 0 is not a socket!"},
    {"SerialHandleNotOpen", "1", "200", CallerLine::kPty, "ERROR: DOOR32.SYS comm handle 200 is not an open descriptor!"},
    {"SerialHandleIsASocket", "1", "3", CallerLine::kSocketPair, "ERROR: DOOR32.SYS comm handle 3 is not a tty!"},
    {"UnknownCommType", "5", "3", CallerLine::kSocketPair, "ERROR: DOOR32.SYS comm type 5 is not 0, 1 or 2!"},
};

class Door32BadHandle : public ::testing::TestWithParam<std::tuple<BadHandleCase, Console>> {};

// The start ends with the message, exit code 0, before the status line or
// anything else is shown, and the caller's line gets nothing.
TEST_P(Door32BadHandle, EndsTheStartWithItsMessage) {
  const auto& [c, console] = GetParam();
  ScratchDir dir;
  WriteDoor32Call(dir, Door32Lines(c.commType, c.handle));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = c.line;
  setup.lineByHandle = true;
  setup.console = console;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  if (console == Console::kPty) {
    EXPECT_GT(SysopRowOf(door, "\xFE " + c.message), 0) << door.Describe();
    EXPECT_NE(door.sysopBytes().find("\a\a"), std::string::npos);
    EXPECT_FALSE(door.sysop().Contains("Time Left")) << door.Describe();
    EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
  } else {
    EXPECT_NE(door.stderrBytes().find(c.message), std::string::npos) << Printable(door.stderrBytes());
    EXPECT_EQ(door.stderrBytes().find("Time Left"), std::string::npos);
  }
  EXPECT_EQ(door.callerRawBytes(), "") << Printable(door.callerRawBytes());
}

INSTANTIATE_TEST_SUITE_P(Table, Door32BadHandle,
                         ::testing::Combine(::testing::ValuesIn(kBadHandles),
                                            ::testing::Values(Console::kPty, Console::kHeadless)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Console::kPty ? "OnATerminal" : "Headless");
                         });

}  // namespace
