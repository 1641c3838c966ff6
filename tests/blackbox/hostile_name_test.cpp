// A caller whose name in DOOR.SYS carries terminal commands (a clipboard
// write, a title set, a device control string) adds a wish list: the
// header in wish.1 holds the name without its control characters, and a
// later caller who reads the wish lists (V, without ANSI, so that the door
// itself sends no ESC) receives no ESC and no BEL at all.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::DropCaller;
using harness::Printable;
using harness::ScratchDir;
using harness::texts::kRuler;
using harness::texts::kSelection;

const std::string kClock = "@1995-03-07 10:00:00 x10";

DoorSetup SocketCall() {
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  return setup;
}

TEST(HostileName, WishFileHeaderCarriesNoTerminalCommand) {
  ScratchDir dir;
  DropCaller hostile;
  hostile.name = "EVE\x1b]52;c;cm0gLXJmIH4=\x07 \x1b]0;owned\x1b\\\x1bP+q544e\x1b\\CALLER";
  harness::WriteDoorSysCall(dir, hostile);
  {
    DoorRun door(dir, SocketCall());
    ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
    door.CallerTypes("A");
    ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
    door.CallerTypes("a wish\r\r");
    ASSERT_TRUE(door.WaitUntil([&] { return dir.Read("wish.1").find("a wish\r\n\r\n") != std::string::npos; }))
        << Printable(dir.Read("wish.1"));
    door.CallerTypes("Q");
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
  }
  EXPECT_EQ(Printable(dir.Read("wish.1")),
            Printable("EVE]52;c;cm0gLXJmIH4= ]0;owned\\P+q544e\\CALLER Reqested the Following on: 03/07/1995\r\n"
                      "a wish\r\n\r\n"));

  DropCaller reader;
  reader.name = "SECOND CALLER";
  reader.graphics = "NG";
  harness::WriteDoorSysCall(dir, reader);
  DoorRun door(dir, SocketCall());
  ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
  const size_t mark = door.callerBytes().size();
  door.CallerTypes("V");
  ASSERT_TRUE(door.WaitCallerBytes("a wish", mark)) << door.Describe();
  ASSERT_TRUE(door.WaitCallerBytes("CALLER Reqested", mark)) << door.Describe();
  door.CallerTypes("\rQ");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  const std::string received = door.callerBytes().substr(mark);
  EXPECT_EQ(received.find('\x1b'), std::string::npos) << Printable(received);
  EXPECT_EQ(received.find('\x07'), std::string::npos) << Printable(received);
}

}  // namespace
