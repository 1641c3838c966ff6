// Who the caller is, learned from the configuration and the BBS's drop file:
// each format on the sysop's status line (name, security level, rate, time
// left), the configuration's drop-file directory and locked rate, and the
// drop file found whatever the case of its name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::JoinLines;
using harness::Printable;
using harness::ScratchDir;
using harness::ShowsInColour;

struct DropFileCase {
  const char* name;
  const char* bbsType;
  const char* fileName;
  std::vector<std::string> lines;
  std::string lineEnd;
  // What the status line shows.
  std::string userName;
  std::string security;
  std::string rate;      // the rate text, "(38400)"
  std::string timeLeft;  // right-aligned in 3 columns
};

void PrintTo(const DropFileCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Blank(int count) { return std::vector<std::string>(static_cast<size_t>(count), ""); }

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const DropFileCase kDropFiles[] = {
    {"DoorSys", "GAP", "DOOR.SYS",
     {"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "Y", "ANNA SMITH", "TOPEKA, KS", "785-555-0101",
      "785-555-0102", "PW", "30", "7", "03/06/95", "2700", "45", "GR", "24", "N", "1", "1", "12/31/99", "9", "Z",
      "0", "0", "0", "999", "01/01/70", "C:\\BBS", "C:\\BBS\\GEN", "Sysop", "ANNIE", "00:00", "Y"},
     "\r\n", "ANNA SMITH", "30", "(38400)", " 45"},
    {"DoorSysLowerCaseNameAndLf", "gap", "door.sys",
     {"COM1", "2400", "8", "1", "Y", "Y", "Y", "Y", "Y", "BOB JONES", "CITY", "PHONE", "PHONE", "PW", "100", "7",
      "03/06/95", "2700", "120", "GR"},
     "\n", "BOB JONES", "100", "(2400)", "120"},
    {"Dorinfo", "RBBS", "DORINFO1.DEF",
     {"QUILLORY BBS", "SYSOP", "NAME", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "DOE", "AUSTIN, TX", "1", "50",
      "30"},
     "\r\n", "JOHN DOE", "50", "(38400)", " 30"},
    {"Callinfo", "WC", "CALLINFO.BBS",
     Concat({{"MARY MAJOR", "3", "BOSTON, MA", "20", "25", "COLOR"}, Blank(10), {"617-555-0100"}, Blank(11),
             {"COM1"}, Blank(3), {"Normal Connection"}, {""}, {"1"}}),
     "\r\n", "MARY MAJOR", "20", "(9600)", " 25"},
    {"Sfdoors", "SF", "SFDOORS.DAT",
     Concat({{"17", "SAM SPADE", "SPADE", "", "19200", "1", "40", "", "", "TRUE", "70"}, Blank(9), {"FALSE"},
             Blank(2), {"1"}}),
     "\r\n", "SAM SPADE", "70", "(19200)", " 40"},
    {"ChainTxtSecondsWithFraction", "WWIV", "CHAIN.TXT",
     Concat({{"1", "ACE", "ALICE COOPER"}, Blank(7), {"60", "", "", "1", "", "    3600.00"}, Blank(3),
             {"14400", "1"}}),
     "\r\n", "ALICE COOPER", "60", "(14400)", " 60"},
    {"TribbsSys", "TRIBBS", "TRIBBS.SYS",
     {"1", "TOM TRIBBS", "PW", "40", "N", "Y", "35", "555-0100", "", "", "1", "1", "57600", "", "", "Y", "",
      "", "TOMMY"},
     "\r\n", "TOM TRIBBS", "40", "(57600)", " 35"},
};

class DropFileCaller : public ::testing::TestWithParam<DropFileCase> {};

// The port opens at start-up; the status line is drawn before the first
// screen. With no line behind COM1 the call then ends at the first key wait
// for want of a carrier, and rows 24 and 25 are blank after the end.
TEST_P(DropFileCaller, StatusLineShowsTheCaller) {
  const DropFileCase& c = GetParam();
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText(c.bbsType, dir.path()));
  dir.Write(c.fileName, JoinLines(c.lines, c.lineEnd));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  DoorRun door(dir, setup);
  int rateColumn = 55 - static_cast<int>(c.rate.size()) / 2;
  ASSERT_TRUE(door.WaitSysop(rateColumn, 25, c.rate)) << door.Describe();
  const auto& s = door.sysop();
  EXPECT_TRUE(ShowsInColour(s, 2, 24, c.userName + " ", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 2, 25, "Security Level: " + c.security + " ", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 66, 25, "Time Left :" + c.timeLeft, 0x70));
  EXPECT_TRUE(ShowsInColour(s, 66, 24, "Time On  :   0", 0x70));
  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(s.RowBlank(24)) << door.Describe();
  EXPECT_TRUE(s.RowBlank(25)) << door.Describe();
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFileCaller, ::testing::ValuesIn(kDropFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The drop-file directory of line 2, with and without its trailing
// backslash, as a DOS path with a mapped drive letter, or empty (the root).
struct DropPathCase {
  const char* name;
  std::string line2;  // "@" stands for the scratch directory
  std::string doorSysAt;
  std::string driveC;  // QUILLORY_DRIVE_C, "@" for the scratch directory
};

void PrintTo(const DropPathCase& c, std::ostream* os) { *os << c.name; }

const DropPathCase kDropPaths[] = {
    {"WithoutBackslash", "@", "DOOR.SYS", ""},
    {"WithBackslash", "@\\", "DOOR.SYS", ""},
    {"DosPathOnMappedDrive", "C:\\BBS\\NODE1", "BBS/NODE1/DOOR.SYS", "@"},
    {"MixedCaseDirectoryName", "@/node2", "Node2/door.sys", ""},
};

class DropPath : public ::testing::TestWithParam<DropPathCase> {};

TEST_P(DropPath, DoorSysIsFound) {
  const DropPathCase& c = GetParam();
  ScratchDir dir;
  auto expand = [&](std::string text) {
    auto at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, dir.path());
    return text;
  };
  dir.Write("door.cfg", harness::ConfigText("GAP", expand(c.line2)));
  dir.Write(c.doorSysAt, harness::DoorSysText(harness::DropCaller()));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  if (!c.driveC.empty()) setup.env.emplace_back("QUILLORY_DRIVE_C", expand(c.driveC));
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysop(2, 24, "TEST USER ")) << door.Describe();
  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Line2, DropPath, ::testing::ValuesIn(kDropPaths),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Headless(ScratchDir& dir, const std::vector<std::string>& args) {
  DoorSetup setup;
  setup.args = args;
  setup.console = Console::kHeadless;
  DoorRun door(dir, setup);
  EXPECT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  return door.stderrBytes();
}

TEST(DropPathEmpty, LooksInTheRootAndSaysSo) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", ""));
  dir.Write("DOOR.SYS", harness::DoorSysText(harness::DropCaller()));
  std::string local = Headless(dir, {"door.cfg"});
  EXPECT_NE(local.find(harness::LogLine("\a\a\xFE ERROR: /DOOR.SYS not found!\r\n")), std::string::npos)
      << Printable(local);
}

struct LockedRateCase {
  const char* name;
  std::string config;  // "@" for the scratch directory
  std::vector<std::string> args;
  std::string expected;  // empty: no locked-rate message at all
};

void PrintTo(const LockedRateCase& c, std::ostream* os) { *os << c.name; }

const LockedRateCase kLockedRates[] = {
    {"NumberFollowedByWords", "GAP\n@\n\n\n38400 baud\n", {"door.cfg"}, "\xFE Serial port locked at: 38400\r\n"},
    {"EmptyLine5NumberOnLine6", "GAP\n@\n\n\n\n19200\n", {"door.cfg"}, "\xFE Serial port locked at: 19200\r\n"},
    {"HexadecimalRate", "GAP\r\n@\r\n\r\n\r\n$E100\r\n", {"door.cfg"}, "\xFE Serial port locked at: 57600\r\n"},
    {"NotLocked", "GAP\n@\n\n\n0\n", {"door.cfg"}, ""},
    {"LocalLogonWritesNoRate", "GAP\n@\n\n\n38400\n", {"door.cfg", "/L"}, ""},
};

class LockedRate : public ::testing::TestWithParam<LockedRateCase> {};

TEST_P(LockedRate, MessageOnTheLocalConsoleOnly) {
  const LockedRateCase& c = GetParam();
  ScratchDir dir;
  std::string config = c.config;
  config.replace(config.find('@'), 1, dir.path());
  dir.Write("door.cfg", config);
  dir.Write("DOOR.SYS", harness::DoorSysText(harness::DropCaller()));
  DoorSetup setup;
  setup.args = c.args;
  setup.line = CallerLine::kSocketPair;
  setup.console = Console::kHeadless;
  DoorRun door(dir, setup);
  // Headless, a local log-on reads its name from standard input, which is
  // empty: it ends there. A remote call ends at the first key wait once the
  // caller has hung up.
  ASSERT_TRUE(door.WaitUntil([&] { return door.exited() || door.callerBytes().size() > 0; })) << door.Describe();
  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  const std::string& local = door.stderrBytes();
  if (c.expected.empty()) {
    EXPECT_EQ(local.find("Serial port locked at"), std::string::npos) << Printable(local);
  } else {
    EXPECT_NE(local.find(harness::LogLine(c.expected)), std::string::npos) << Printable(local);
  }
  EXPECT_EQ(door.callerBytes().find("Serial port locked"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Line5, LockedRate, ::testing::ValuesIn(kLockedRates),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
