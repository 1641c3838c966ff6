// The failures of start-up: each message byte for byte on the sysop's
// side, exit code 0, and nothing at all on the caller's side. Run both on a
// terminal (the sysop's screen) and headless (the bytes on standard error).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  // The configuration file written as door.cfg; empty writes none. "@" in it
  // stands for the scratch directory (the drop-file directory).
  std::string config;
  bool withDoorSys;
  // The message as the door writes it, after the two BELs and before CR LF.
  std::string message;
};

const FailureCase kCases[] = {
    {"NoArgument", {}, "", false, "\xFE ERROR: Config file name not specified on command line!"},
    {"MissingFile", {"nosuch.cfg"}, "", false, "\xFE ERROR: Unable to open file 'nosuch.cfg'!"},
    {"MissingFileNamedAsTyped", {"Sub/../NoSuch.CFG"}, "", false,
     "\xFE ERROR: Unable to open file 'Sub/../NoSuch.CFG'!"},
    {"FastOnLine5", {"door.cfg"}, "GAP\n@\n\n\nfast\n", true,
     "\xFE Error in configuration file 'door.cfg'!"},
    {"TypeWithTrailingBlank", {"door.cfg"}, "GAP \n@\n\n\n0\n", true,
     "\xFE Error in configuration--invalid BBS type 'GAP '!"},
    {"UnknownTypeUpperCased", {"door.cfg"}, "Wildcat!\n@\n\n\n0\n", true,
     "\xFE Error in configuration--invalid BBS type 'WILDCAT!'!"},
    {"Irq16", {"door.cfg", "16"}, "GAP\n@\n\n\n0\n", true, "\xFE ERROR: Invalid Nonstandard IRQ!"},
    {"IrqMinus1", {"door.cfg", "-1"}, "GAP\n@\n\n\n0\n", true, "\xFE ERROR: Invalid Nonstandard IRQ!"},
};

// Test names and messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  void Prepare() {
    const FailureCase& c = GetParam();
    if (!c.config.empty()) {
      std::string config = c.config;
      auto at = config.find('@');
      if (at != std::string::npos) config.replace(at, 1, dir_.path());
      dir_.Write("door.cfg", config);
    }
    if (c.withDoorSys) dir_.Write("DOOR.SYS", harness::DoorSysText(harness::DropCaller()));
  }
  ScratchDir dir_;
};

TEST_P(StartupFailure, MessageOnTheSysopsScreenAndNothingForTheCaller) {
  Prepare();
  const FailureCase& c = GetParam();
  DoorSetup setup;
  setup.args = c.args;
  setup.line = CallerLine::kSocketPair;
  DoorRun door(dir_, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  // The BELs beep and leave no cell behind; the message stands alone on
  // its row and stays readable after the end.
  int found = 0;
  for (int row = 1; row <= 25; ++row) {
    if (door.sysop().TrimmedRow(row) == c.message) ++found;
  }
  EXPECT_EQ(found, 1) << "expected \"" << Printable(c.message) << "\"\n" << door.Describe();
  EXPECT_NE(door.sysopBytes().find("\a\a"), std::string::npos) << "two BELs on the terminal";
  EXPECT_EQ(door.callerRawBytes(), "") << Printable(door.callerRawBytes());
  EXPECT_EQ(door.TerminalDifference(), "");
}

TEST_P(StartupFailure, ExactBytesHeadless) {
  Prepare();
  const FailureCase& c = GetParam();
  DoorSetup setup;
  setup.args = c.args;
  setup.line = CallerLine::kSocketPair;
  setup.console = Console::kHeadless;
  DoorRun door(dir_, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  // On standard error as a UTF-8 text line: no BELs, the square as its
  // glyph, an LF at the end.
  const std::string expected = harness::LogLine("\a\a" + c.message + "\r\n");
  const std::string square = "\u25A0";
  const std::string local = door.stdoutBytes() + door.stderrBytes();
  EXPECT_NE(door.stderrBytes().find(expected), std::string::npos)
      << "expected " << Printable(expected) << "\nstdout: " << Printable(door.stdoutBytes())
      << "\nstderr: " << Printable(door.stderrBytes());
  // The message is written once, and no other door message is.
  EXPECT_EQ(local.find(square), local.find(expected)) << Printable(local);
  EXPECT_EQ(local.find(square, local.find(expected) + 1), std::string::npos) << Printable(local);
  EXPECT_EQ(local.find_first_of("\a\r"), std::string::npos) << Printable(local);
  EXPECT_EQ(door.callerRawBytes(), "") << Printable(door.callerRawBytes());
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing drop file ends with the reader's message; the caller still
// receives nothing, since the port is not open yet.
TEST(StartupFailureDropFile, MissingDoorSysTellsTheSysopOnly) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(door.sysop().Contains("DOOR.SYS")) << door.Describe();
  EXPECT_EQ(door.callerRawBytes(), "");
}

}  // namespace

namespace {

// With the caller on standard input and output, standard output is the
// caller's: the local messages go to the controlling terminal, or to
// standard error when there is none, and never to the caller.
TEST(StartupFailureStdioCaller, MessageStaysLocal) {
  for (Console console : {Console::kPty, Console::kHeadless}) {
    ScratchDir dir;
    dir.Write("door.cfg", "GAP \n" + dir.path() + "\n\n\n0\n");
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.line = CallerLine::kStdio;
    setup.console = console;
    DoorRun door(dir, setup);
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
    EXPECT_EQ(door.exitCode(), 0);
    const std::string message = "\xFE Error in configuration--invalid BBS type 'GAP '!";
    if (console == Console::kPty) {
      EXPECT_TRUE(door.sysop().Contains(message)) << door.Describe();
    } else {
      EXPECT_NE(door.stderrBytes().find(harness::LogLine("\a\a" + message + "\r\n")), std::string::npos)
          << Printable(door.stderrBytes());
    }
    EXPECT_EQ(door.callerRawBytes(), "") << Printable(door.callerRawBytes());
  }
}

}  // namespace

namespace {

// A start-up message about a file is followed by the host's reason and,
// for a drop file or a DOS path, the Linux path that was tried: on the
// sysop's screen on the row below the message, and headless as the next
// line of standard error. The message itself is as it always was.
struct ReasonCase {
  const char* name;
  std::vector<std::string> args;  // "@" is the scratch directory
  std::string config;             // written as door.cfg when not empty; "@" expanded
  std::string driveC;             // QUILLORY_DRIVE_C, "@" expanded
  std::string message;            // after 0xFE and a blank
  std::string reason;             // the second line after its two blanks
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

const ReasonCase kReasons[] = {
    {"MisspeltConfiguration", {"door.cgf"}, "", "", "ERROR: Unable to open file 'door.cgf'!", "No such file or directory"},
    {"ConfigurationIsADirectory", {"."}, "", "", "ERROR: Unable to open file '.'!", "Is a directory"},
    {"DropFileInALinuxDirectory", {"door.cfg"}, "GAP\n@/node1\n\n\n0\n", "", "ERROR: @/node1/DOOR.SYS not found!",
     "@/node1/door.sys: No such file or directory"},
    {"DropFileOnADosPath", {"door.cfg"}, "GAP\nC:\\NODE1\n\n\n0\n", "@", "ERROR: C:\\NODE1\\DOOR.SYS not found!",
     "@/NODE1/door.sys: No such file or directory"},
    {"DropFileNamedOnTheCommandLine", {"door.cfg", "/D:@/n2/DORINFO1.DEF"}, "RBBS\n@\n\n\n0\n", "",
     "ERROR: @/n2/DORINFO1.DEF not found!", "@/n2/dorinfo1.def: No such file or directory"},
};

class StartupFailureReason : public ::testing::TestWithParam<std::tuple<ReasonCase, Console>> {};

TEST_P(StartupFailureReason, SecondLineSaysWhy) {
  const auto& [c, console] = GetParam();
  ScratchDir dir;
  auto expand = [&](std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.path().size()))
      text.replace(at, 1, dir.path());
    return text;
  };
  if (!c.config.empty()) dir.Write("door.cfg", expand(c.config));
  DoorSetup setup;
  for (const std::string& arg : c.args) setup.args.push_back(expand(arg));
  if (!c.driveC.empty()) setup.env.emplace_back("QUILLORY_DRIVE_C", expand(c.driveC));
  setup.line = CallerLine::kSocketPair;
  setup.console = console;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  const std::string message = "\xFE " + expand(c.message);
  const std::string reason = "  " + expand(c.reason);
  if (console == Console::kPty) {
    const int row = harness::SysopRowOf(door, message);
    ASSERT_GT(row, 0) << door.Describe();
    // A long path runs on into the next row; its first 80 characters here.
    EXPECT_EQ(door.sysop().Row(row + 1).substr(0, reason.size()), reason.substr(0, 80)) << door.Describe();
  } else {
    const std::string expected = harness::LogLine("\a\a" + message + "\r\n" + reason + "\r\n");
    EXPECT_NE(door.stderrBytes().find(expected), std::string::npos)
        << "expected " << Printable(expected) << "\nstderr: " << Printable(door.stderrBytes());
  }
  EXPECT_EQ(door.callerRawBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFailureReason,
                         ::testing::Combine(::testing::ValuesIn(kReasons),
                                            ::testing::Values(Console::kPty, Console::kHeadless)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Console::kPty ? "OnATerminal" : "Headless");
                         });

}  // namespace
