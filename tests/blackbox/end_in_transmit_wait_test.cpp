// Ends while the door waits on its transmitter: a caller who sent XOFF in
// the middle of a nonstop display, or who simply stopped reading it, holds
// no end. SIGTERM, SIGHUP, Ctrl-Break (SIGINT) and the sysop's F9 each end the door within
// about a second, through the exit chain, with the sysop's terminal put
// back. The end time is measured here on the real clock (the door's give-up
// of a line that moves nothing is paced by it) with a generous bound, and
// printed.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/harness/harness.h"
#include "tests/harness/session.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::texts::kSelection;

enum class Block { kXoff, kUnread };

struct EndCase {
  const char* name;
  int signal;  // 0: the sysop presses F9 instead
  Block block;
  int exitCode;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// The process has ended (a zombie the harness has not reaped yet, or gone),
// looked at without reading the caller's line.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

class EndInTransmitWait : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndInTransmitWait, TheEndComesWithinASecond) {
  const EndCase& c = GetParam();
  ScratchDir dir;
  std::string wish;
  while (wish.size() < 3000000) wish += "a wish line of a long list, long enough to fill every buffer ....\r\n";
  dir.Write("wish.1", wish);
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.realClock = true;
  setup.screens = false;
  auto door = harness::session::StartDoorSysCall(dir, setup);
  ASSERT_TRUE(door->WaitCallerBytes(kSelection, 0, 60000)) << door->Describe();
  door->Settle(300);
  door->CallerTypes("V");
  ASSERT_TRUE(door->WaitCallerBytes(harness::texts::kStopPrompt)) << door->Describe();
  const size_t mark = door->callerBytes().size();
  door->CallerTypes("N");
  ASSERT_TRUE(door->WaitUntil([&] { return door->callerBytes().size() > mark + 100000; })) << door->Describe();
  if (c.block == Block::kXoff) {
    door->CallerTypes("\x13");
    door->Settle(300);
  }
  // Nothing read from here on: an unread line fills up, and the door waits
  // on its transmitter either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_FALSE(Ended(door->pid()));

  const auto start = std::chrono::steady_clock::now();
  if (c.signal == 0) {
    door->TypeLocal(harness::keys::kF9);
  } else {
    door->SendSignal(c.signal);
  }
  while (!Ended(door->pid()) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure   ] %s: the door ended %.3f s after the signal or key\n", c.name, seconds);
  RecordProperty("end_seconds", std::to_string(seconds));
  EXPECT_LT(seconds, 3.0) << "the end took too long";
  ASSERT_TRUE(door->WaitExit()) << door->Describe();
  EXPECT_EQ(door->exitCode(), c.exitCode);
  EXPECT_EQ(door->TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, EndInTransmitWait,
                         ::testing::Values(EndCase{"SigtermUnderXoff", SIGTERM, Block::kXoff, 0},
                                           EndCase{"SighupUnderXoff", SIGHUP, Block::kXoff, 0},
                                           EndCase{"SigintUnderXoff", SIGINT, Block::kXoff, 255},
                                           EndCase{"SigtermUnread", SIGTERM, Block::kUnread, 0},
                                           EndCase{"SighupUnread", SIGHUP, Block::kUnread, 0},
                                           EndCase{"SigintUnread", SIGINT, Block::kUnread, 255},
                                           EndCase{"F9UnderXoff", 0, Block::kXoff, 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
