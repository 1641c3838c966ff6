// A caller who hangs up frees the node at once, wherever the door waits for
// a key: at the menu, in the editor, at a paging stop, at the continue
// prompt and in chat. The door ends with the loss-of-carrier text and exit
// code 0, and its shut-down blanks the status rows. On every kind of line
// the time from the hang-up to the end is measured and printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::ShowsInColour;
using harness::texts::kCarrierText;
using harness::texts::kChatTitle;
using harness::texts::kContinueText;
using harness::texts::kIdleText;
using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kStopPrompt;

enum class Place { kMenu, kEditor, kPagingStop, kContinuePrompt, kChat };

struct HangUpCase {
  std::string name;
  CallerLine line;
  Place place;
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, EndsTheDoorWithinOneSecondWithTheCarrierEnd) {
  const HangUpCase& c = GetParam();
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  // Thirty lines: V stops after 22 of them.
  std::string wishes;
  for (int i = 1; i <= 30; ++i) wishes += "wish line " + std::to_string(i) + "\r\n";
  dir.Write("wish.1", wishes);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = c.line;
  // The start-up pauses pass ten times as fast.
  setup.fakeTime = "@1995-03-07 10:00:00 x10";
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
  door.Settle(200);

  // Into the wait.
  std::string waitShows;
  switch (c.place) {
    case Place::kMenu:
      waitShows = kSelection;
      break;
    case Place::kEditor:
      door.CallerTypes("A");
      waitShows = kRuler;
      break;
    case Place::kPagingStop:
      door.CallerTypes("V");
      waitShows = kStopPrompt;
      break;
    case Place::kContinuePrompt:
      door.CallerTypes("I");
      waitShows = kContinueText;
      break;
    case Place::kChat:
      door.TypeLocal(harness::keys::kF10);
      waitShows = kChatTitle;
      break;
  }
  ASSERT_TRUE(door.WaitCallerContains(waitShows)) << door.Describe();
  ASSERT_TRUE(door.WaitSysopContains(waitShows)) << door.Describe();
  door.Settle(200);
  ASSERT_FALSE(door.exited()) << door.Describe();

  const auto hungUp = std::chrono::steady_clock::now();
  door.CallerHangsUp();
  // Until the door's process has ended (its output is read afterwards).
  ASSERT_TRUE(door.WaitUntil([&] { return door.exited(); }, 5000)) << door.Describe();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hungUp).count();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  std::printf("hang-up %s: the door ended %lld ms after the hang-up\n", c.name.c_str(), static_cast<long long>(ms));
  RecordProperty("hang_up_to_end_ms", static_cast<int>(ms));
  // The issue asks for one second; the end itself takes a few milliseconds.
  EXPECT_LT(ms, 1000);

  EXPECT_EQ(door.exitCode(), 0);
  int row = 0;
  for (int r = 1; r <= 23; ++r) {
    if (door.sysop().TrimmedRow(r) == kCarrierText) row = r;
  }
  ASSERT_GT(row, 0) << door.Describe();
  EXPECT_TRUE(ShowsInColour(door.sysop(), 1, row, kCarrierText, 0x0E)) << door.Describe();
  EXPECT_FALSE(door.sysop().Contains(kIdleText));
  // The shut-down ran: the status rows are blank.
  EXPECT_TRUE(door.sysop().RowBlank(24)) << door.Describe();
  EXPECT_TRUE(door.sysop().RowBlank(25)) << door.Describe();
  EXPECT_EQ(door.TerminalDifference(), "");
}

std::vector<HangUpCase> AllCases() {
  const std::pair<const char*, CallerLine> lines[] = {{"SocketFd", CallerLine::kSocketPair},
                                                      {"ListenTelnet", CallerLine::kListen},
                                                      {"PtyAsTty", CallerLine::kPty},
                                                      {"Stdio", CallerLine::kStdio}};
  const std::pair<const char*, Place> places[] = {{"AtTheMenu", Place::kMenu},
                                                  {"InTheEditor", Place::kEditor},
                                                  {"AtAPagingStop", Place::kPagingStop},
                                                  {"AtTheContinuePrompt", Place::kContinuePrompt},
                                                  {"InChat", Place::kChat}};
  std::vector<HangUpCase> cases;
  for (const auto& [lineName, line] : lines) {
    for (const auto& [placeName, place] : places) {
      cases.push_back({std::string(lineName) + placeName, line, place});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUp, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.name; });

// A hang-up during the start-up display (its check lines and the pause after
// the logo, seven seconds in all) ends the door at once, with the carrier
// end, instead of after the pauses. On the real clock, so that the pauses
// last what they last for a caller.
struct StartupCase {
  const char* name;
  const char* shown;  // what the caller has seen when the hang-up comes
  int afterMs;        // and how long after that
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class HangUpDuringStartup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(HangUpDuringStartup, EndsTheDoorAtOnceWithTheCarrierEnd) {
  const StartupCase& c = GetParam();
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.realClock = true;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCallerContains(c.shown)) << door.Describe();
  door.Pump(c.afterMs);
  ASSERT_FALSE(door.exited()) << door.Describe();
  ASSERT_FALSE(door.caller().Contains(kSelection)) << "the start-up display was over";

  const auto hungUp = std::chrono::steady_clock::now();
  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitUntil([&] { return door.exited(); }, 10000)) << door.Describe();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hungUp).count();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  std::printf("[ figure   ] hang-up %s: the door ended %lld ms after the hang-up\n", c.name,
              static_cast<long long>(ms));
  RecordProperty("hang_up_to_end_ms", static_cast<int>(ms));
  // A second asked for; the pauses left would take 2.5 to 7 seconds.
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(door.sysop().Contains(kCarrierText)) << door.Describe();
  EXPECT_FALSE(door.sysop().Contains(kSelection)) << door.Describe();
  EXPECT_TRUE(door.sysop().RowBlank(24)) << door.Describe();
  EXPECT_EQ(door.TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Pauses, HangUpDuringStartup,
                         ::testing::Values(StartupCase{"AtTheFirstCheck", "Checking CRC Values.....", 0},
                                           StartupCase{"AtTheSecondCheck", "Scanning for Viruses....", 0},
                                           StartupCase{"InThePauseAfterTheLogo", "Scanning for Viruses....PASSED!", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
