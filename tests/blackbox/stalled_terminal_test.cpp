// A sysop's terminal that stops reading (a stalled ssh session, a pane in
// copy mode, a terminal paused with Ctrl-S) holds nothing: the caller's
// output goes on to its end, a hang-up and every end signal end the door at
// the wait that follows, at once, with
// the terminal's settings put back, and once the terminal reads again it is
// brought up to date and its keys (F9) act. Times are measured from the
// event to the end of the process on the real clock, with generous bounds,
// and printed.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/harness/harness.h"
#include "tests/harness/session.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::texts::kContinueText;

// The process has ended (a zombie the harness has not reaped yet, or gone),
// looked at without pumping the door's descriptors.
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// Numbered lines, so that every frame of the listing differs on the
// sysop's screen.
std::string WishFile(size_t bytes) {
  std::string wish;
  for (int line = 1; wish.size() < bytes; ++line) {
    wish += "wish line " + std::to_string(line) + " of a long list, long enough to fill every buffer\r\n";
  }
  return wish;
}

// The door at a nonstop listing of `wish`, the sysop's terminal no longer
// read from the moment the listing runs.
std::unique_ptr<DoorRun> StalledDuringNonstopListing(ScratchDir& dir, size_t wishBytes, bool screens) {
  dir.Write("wish.1", WishFile(wishBytes));
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.realClock = true;
  setup.screens = screens;
  auto door = harness::session::StartDoorSysCall(dir, setup);
  EXPECT_TRUE(door->WaitCallerBytes(harness::texts::kSelection, 0, 60000)) << door->Describe();
  door->Settle(300);
  door->CallerTypes("V");
  EXPECT_TRUE(door->WaitCallerBytes(harness::texts::kStopPrompt)) << door->Describe();
  door->StallSysop(true);
  door->CallerTypes("N");
  return door;
}

// What the master side of a pty shows as unread once the door has written
// several kB that nobody read.
constexpr int kReadBufferFull = 4000;

enum class End { kHangUp, kSignal };

struct StallCase {
  const char* name;
  End end;
  int signal;
  int exitCode;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledSysopTerminal : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledSysopTerminal, HoldsNeitherTheCallerNorAnEnd) {
  const StallCase& c = GetParam();
  ScratchDir dir;
  auto door = StalledDuringNonstopListing(dir, 20000000, false);
  // The caller reads at a modem's pace of today (a few MB a second), so the
  // listing lasts: its frames soon fill what the terminal's queue holds (a
  // pty takes some 20 kB, the frames are tens of kB a second). The caller
  // still gets the whole listing, and the door waits at the prompt after it
  // (drawing on a terminal that takes nothing) when the end comes.
  const size_t atStall = door->callerBytes().size();
  ASSERT_TRUE(door->WaitUntil([&] { return door->SysopUnreadBytes() >= kReadBufferFull; })) << door->Describe();
  for (int pass = 0; pass < 100; ++pass) {
    door->Pump(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(door->WaitCallerBytes(kContinueText, atStall, 180000)) << "the caller's output stopped";
  door->Pump(200);
  const size_t sysopBytes = door->sysopBytes().size();
  ASSERT_FALSE(Ended(door->pid()));

  const auto start = std::chrono::steady_clock::now();
  if (c.end == End::kHangUp) {
    door->CallerHangsUp();
  } else {
    door->SendSignal(c.signal);
  }
  while (!Ended(door->pid()) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure   ] %s: the door ended %.3f s after the end began\n", c.name, seconds);
  RecordProperty("end_seconds", std::to_string(seconds));
  EXPECT_LT(seconds, 5.0) << "the end took too long";
  EXPECT_EQ(door->sysopBytes().size(), sysopBytes) << "the terminal was read during the stall";
  door->StallSysop(false);
  ASSERT_TRUE(door->WaitExit()) << door->Describe();
  EXPECT_EQ(door->exitCode(), c.exitCode);
  EXPECT_EQ(door->TerminalDifference(), "");
  // The terminal's colours and modes are reset last.
  const std::string& shown = door->sysopBytes();
  EXPECT_TRUE(shown.ends_with("\x1b[0m\x1b[?25h\x1b[?7h"))
      << harness::Printable(shown.substr(shown.size() < 200 ? 0 : shown.size() - 200));
}

INSTANTIATE_TEST_SUITE_P(Ends, StalledSysopTerminal,
                         ::testing::Values(StallCase{"CallerHangsUp", End::kHangUp, 0, 0},
                                           StallCase{"Sighup", End::kSignal, SIGHUP, 0},
                                           StallCase{"Sigterm", End::kSignal, SIGTERM, 0},
                                           StallCase{"Sigint", End::kSignal, SIGINT, 255}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// The listing runs to its end (and the caller back to the menu) while the
// terminal reads nothing; once it
// reads again it shows the menu the caller sees, and the sysop's F9 ends
// the door.
TEST(StalledSysopTerminalReadsAgain, IsBroughtUpToDateAndTakesF9) {
  ScratchDir dir;
  auto door = StalledDuringNonstopListing(dir, 400000, true);
  const size_t atStall = door->callerBytes().size();
  ASSERT_TRUE(door->WaitCallerBytes(kContinueText, atStall, 60000)) << door->Describe();
  door->CallerTypes(" ");
  ASSERT_TRUE(door->WaitCallerBytes(harness::texts::kSelection, atStall)) << door->Describe();
  door->Settle(300);
  ASSERT_FALSE(door->sysop().Contains(harness::texts::kSelection)) << "the terminal was not stalled";
  door->StallSysop(false);
  ASSERT_TRUE(door->WaitSysop(25, 11, harness::texts::kSelection)) << door->Describe();
  door->TypeLocal(harness::keys::kF9);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(door->WaitExit()) << door->Describe();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure   ] F9 after the stall: the door ended %.3f s after the key\n", seconds);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(door->exitCode(), 0);
  EXPECT_EQ(door->TerminalDifference(), "");
}

}  // namespace
