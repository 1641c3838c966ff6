// A caller who sends XOFF and then nothing at all does not hold the node:
// output to the caller pauses, and once the give-up count of the transmit
// waits is spent it resumes as if XON had come, and the door goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::texts::kContinueText;
using harness::texts::kGoodbye;
using harness::texts::kSelection;

TEST(XoffCaller, IsReleasedAfterTheGiveUpCountAndTheDoorGoesOn) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  // Ten times as fast: the give-up count of 2160 ticks (about 119 seconds)
  // passes in about twelve. (Much faster, and the door's polls see only
  // every other tick change, which stretches the count.)
  constexpr int kSpeed = 10;
  setup.fakeTime = "@1995-03-07 10:00:00 x10";
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
  ASSERT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
  door.Settle(100);

  door.CallerTypes("\x13");
  door.Settle(100);
  const size_t mark = door.callerBytes().size();
  const auto typed = std::chrono::steady_clock::now();
  // The sysop picks the information box: the local screen is cleared at
  // once, the caller's output waits for XON.
  door.TypeLocal("i");
  ASSERT_TRUE(door.WaitUntil([&] { return door.sysop().RowBlank(11); })) << door.Describe();
  // Half the count later (60 of its 119 seconds) still nothing.
  door.Pump(6000);
  EXPECT_EQ(door.callerBytes().size(), mark) << Printable(door.callerBytes().substr(mark));
  EXPECT_FALSE(door.exited());

  // Released: the whole box and the prompt reach the caller.
  ASSERT_TRUE(door.WaitCaller(17, 18, "-=*> " + kContinueText + "<*=-")) << door.Describe();
  const auto released = std::chrono::steady_clock::now();
  const double fakeSeconds =
      std::chrono::duration<double>(released - typed).count() * kSpeed;
  std::printf("XOFF alone: output resumed after about %.0f seconds of the door's clock\n", fakeSeconds);
  EXPECT_TRUE(door.caller().Shows(13, 5, "\xDA" + std::string(44, '\xC4') + "\xBF")) << door.Describe();
  EXPECT_TRUE(door.caller().Shows(24, 7, "Quillory Door v1.2")) << door.Describe();
  // Nothing of the XOFF was taken as a key: the door waits at the prompt.
  door.Settle(200);
  EXPECT_FALSE(door.exited());

  // The door goes on: the sysop's key ends the prompt, Q at the menu quits,
  // and the caller sees all of it without sending XON.
  door.TypeLocal("q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_NE(door.callerBytes().find(kGoodbye, mark), std::string::npos)
      << Printable(door.callerBytes().substr(mark));
}

}  // namespace
