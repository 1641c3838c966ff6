// Every end of a local call and what the shut-down leaves: the exit code,
// rows 24 and 25 blank, and the sysop's terminal as it was before the door.
#include <gtest/gtest.h>

#include <signal.h>

#include <ostream>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::ShowsInColour;
namespace keys = harness::keys;

struct EndCase {
  const char* name;
  // What ends the call once the menu is shown: keys typed on the terminal,
  // or a signal sent to the door.
  std::string keys;
  int signal;
  // A libfaketime clock for ends that come after minutes of waiting.
  std::string fakeTime;
  int exitCode;
  // The text of the end on the door screen (row 22, yellow), or empty.
  std::string text;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const std::string kTwelveF6 = [] {
  std::string s;
  for (int i = 0; i < 12; ++i) s += keys::kF6;
  return s;
}();

const EndCase kEnds[] = {
    {"QuitKey", "Q", 0, "", 0, ""},
    {"F9", keys::kF9, 0, "", 0, ""},
    {"CtrlBreak", "\x03", 0, "", 255, ""},
    {"Sigterm", "", SIGTERM, "", 0, ""},
    {"Sighup", "", SIGHUP, "", 0, ""},
    // Sixty minutes less twelve times five: none left at the next wait.
    {"TimeUsedUpByF6", kTwelveF6, 0, "", 0, "Sorry, your time has expired!"},
    // Three idle steps of more than 60 seconds, on a clock 60 times fast.
    {"IdleLimit", "", 0, "@1995-03-07 10:00:00 x60", 0, "Keyboard input time has expired!"},
};

class LocalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(LocalEnd, ShutdownLeavesTheConsoleClean) {
  const EndCase& c = GetParam();
  ScratchDir dir;
  harness::WriteLocalConfig(dir);
  DoorSetup setup;
  setup.args = {"door.cfg", "/L"};
  setup.fakeTime = c.fakeTime;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysopContains("\xFE Please enter your name: ")) << door.Describe();
  door.TypeLocal("Test User\r");
  ASSERT_TRUE(door.WaitSysop(25, 11, "Enter Your Selection: ")) << door.Describe();
  door.Settle();
  if (!c.keys.empty()) door.TypeLocal(c.keys);
  if (c.signal) door.SendSignal(c.signal);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0) << "ended by a signal instead of the exit chain";
  EXPECT_EQ(door.exitCode(), c.exitCode) << door.Describe();
  const auto& s = door.sysop();
  if (!c.text.empty()) {
    // Written on row 23 after an empty line; each line end scrolls the door
    // window, so the text ends on row 22.
    EXPECT_TRUE(ShowsInColour(s, 1, 22, c.text, 0x0E)) << door.Describe();
  }
  EXPECT_TRUE(s.RowBlank(24)) << door.Describe();
  EXPECT_TRUE(s.RowBlank(25)) << door.Describe();
  EXPECT_EQ(door.TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, LocalEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
