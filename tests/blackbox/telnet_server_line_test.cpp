// A caller's socket straight from inetd or systemd, on standard input and
// output or as a descriptor, with ",telnet-server": the door speaks first
// (WILL ECHO, WILL SUPPRESS-GO-AHEAD, binary both ways) as on a listen:
// line, takes the client's answers out of what the caller types, and
// serves the call; the line's kind and options in any case.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;

const std::string kOpening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);

struct LineCase {
  const char* name;
  CallerLine line;
  const char* setting;  // QUILLORY_COM1, "" for the harness's own with the suffix
  const char* suffix;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TelnetServerLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TelnetServerLine, TheDoorNegotiatesAndServesTheCall) {
  const LineCase& c = GetParam();
  ScratchDir dir;
  DoorSetup setup;
  setup.line = c.line;
  setup.telnet = 1;  // the caller's client answers the door's offers
  setup.lineSuffix = c.suffix;
  if (*c.setting != '\0') setup.env = {{"QUILLORY_COM1", c.setting}};
  auto door = harness::session::StartDoorSysCall(dir, setup);
  ASSERT_TRUE(harness::session::WaitForMenu(*door, 0, 300)) << door->Describe();
  // The offers are the first bytes of the call.
  EXPECT_EQ(door->callerRawBytes().substr(0, kOpening.size()), kOpening) << Printable(door->callerRawBytes());
  // I without Enter: the client's answers never reached the menu as keys,
  // and the information screen comes; then Q ends the call.
  const size_t mark = door->callerBytes().size();
  door->CallerTypes("i");
  ASSERT_TRUE(door->WaitCallerBytes(harness::texts::kContinueBytes, mark)) << door->Describe();
  door->CallerTypes(" ");
  ASSERT_TRUE(harness::session::WaitForMenu(*door, door->callerBytes().size() - 1, 0)) << door->Describe();
  door->CallerTypes("q");
  ASSERT_TRUE(door->WaitExit());
  EXPECT_EQ(door->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TelnetServerLine,
    ::testing::Values(LineCase{"StdioFromInetd", CallerLine::kStdio, "", ",telnet-server"},
                      LineCase{"StdioInCapitals", CallerLine::kStdio, "STDIO,TELNET-SERVER", ""},
                      LineCase{"DescriptorFromSystemd", CallerLine::kSocketPair, "Fd:3,Telnet-Server", ""}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
