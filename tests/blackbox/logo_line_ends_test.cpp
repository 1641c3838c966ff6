// A logo.scr saved by a Linux editor (LF line ends), by a DOS one (CR LF)
// or with CR alone: the caller receives the same bytes for each, every line
// at column 1 and nothing lost after the first 255 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::Sgr;

// Six lines of 60 characters, more than 255 in all, the first in colour.
std::vector<std::string> LogoLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 6; ++i) lines.push_back("logo line " + std::to_string(i) + " " + std::string(47, 'A' + i));
  lines[0] = Sgr(11) + lines[0];
  return lines;
}

class LogoLineEnds : public ::testing::TestWithParam<const char*> {};

TEST_P(LogoLineEnds, EveryLineShowsAsDrawn) {
  ScratchDir dir;
  std::string logo;
  for (const std::string& line : LogoLines()) logo += line + GetParam();
  dir.Write("logo.scr", logo);
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = "+0 x4";
  auto door = harness::session::StartDoorSysCall(dir, setup);
  // On the caller's screen, below the two lines of the start-up display,
  // while the logo stands: each line from column 1, no staircase.
  auto logoShown = [&] {
    for (int i = 1; i <= 6; ++i) {
      if (!door->caller().Shows(1, 2 + i, "logo line " + std::to_string(i) + " " + std::string(47, 'A' + i)))
        return false;
    }
    return true;
  };
  EXPECT_TRUE(door->WaitUntil(logoShown)) << door->Describe();
  ASSERT_TRUE(harness::session::WaitForMenu(*door, 0, 0)) << door->Describe();
  // As DoorWriteLn sends each line: the text, grey for the line end, then
  // the colour in force again.
  std::string shown;
  for (const std::string& line : LogoLines()) shown += line + Sgr(7) + "\r\n" + Sgr(11);
  EXPECT_NE(door->callerBytes().find(shown), std::string::npos) << Printable(door->callerBytes());
  EXPECT_EQ(door->callerBytes().find("\n" + std::string("logo")), std::string::npos);  // no bare line feed before a line
}

INSTANTIATE_TEST_SUITE_P(Ends, LogoLineEnds, ::testing::Values("\n", "\r\n", "\r"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string end = info.param;
                           return std::string(end == "\n" ? "Lf" : end == "\r" ? "Cr" : "CrLf");
                         });

}  // namespace
