// The caller as the BBS's drop file describes them, black-box: for DOOR.SYS,
// DORINFO1.DEF, CHAIN.TXT and PCBOARD.SYS with USERS, written as BBS
// software writes them, the sysop's status line shows the name, security
// level, rate and time left, and the caller's wish list goes into wish.1
// under that name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::JoinLines;
using harness::Printable;
using harness::ScratchDir;
using harness::ShowsInColour;

using harness::texts::kRuler;

// A fixed-width, blank-padded text field of a PCBoard record.
void PutField(std::string& record, size_t offset, size_t width, const std::string& text) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

void PutWord(std::string& record, size_t offset, int value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// PCBOARD.SYS naming record 3 of a USERS file of three records, the name
// padded on both sides, a security level above 127 in its single byte.
std::vector<std::pair<std::string, std::string>> PcboardFiles() {
  std::string sys(128, ' ');
  PutField(sys, 0, 2, "-1");
  PutField(sys, 2, 2, " 0");
  sys[10] = '1';
  sys[11] = 'Y';
  PutField(sys, 18, 5, "9600");
  PutWord(sys, 23, 3);
  PutField(sys, 25, 10, "ROSA");
  PutField(sys, 84, 25, "  ROSA PARKS");
  PutWord(sys, 109, 90);
  sys[111] = 2;
  sys[125] = '1';
  std::string users;
  for (int record = 1; record <= 3; ++record) {
    std::string user(400, ' ');
    PutField(user, 0, 25, record == 3 ? "ROSA PARKS" : "SOMEONE ELSE");
    PutField(user, 25, 24, "MONTGOMERY, AL");
    PutField(user, 49, 12, "SECRET");
    PutField(user, 61, 13, "334-555-0100");
    user[107] = static_cast<char>(record == 3 ? 200 : 10);
    users += user;
  }
  return {{"PCBOARD.SYS", sys}, {"USERS", users}};
}

struct DropCase {
  const char* name;
  const char* bbsType;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  // What the status line shows, and the name the wish.1 header carries.
  std::string userName;
  std::string security;
  std::string rate;
  std::string timeLeft;  // right-aligned in 3 columns
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

std::string DoorSys() {
  harness::DropCaller caller;
  caller.portLine = "COM1:";
  caller.baud = "38400";
  caller.node = "3";
  caller.name = "GRACE HOPPER";
  caller.security = "110";
  caller.minutes = "75";
  return harness::DoorSysText(caller, "\r\n");
}

std::string Dorinfo(const std::string& first, const std::string& last) {
  return JoinLines({"QUILLORY BBS", "JIM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", first, last, "HELSINKI", "1", "25",
                    "50"});
}

std::string ChainTxt(const std::string& seconds) {
  return JoinLines({"7", "DMR", "DENNIS RITCHIE", "", "45", "M", "0", "03/06/95", "80", "25", "255", "0", "0", "1", "1",
                    seconds, "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "LOG.TXT", "19200", "1"});
}

const DropCase kCases[] = {
    {"DoorSysWithCrLf", "GAP", {{"DOOR.SYS", DoorSys()}}, "GRACE HOPPER", "110", "(38400)", " 75"},
    {"DorinfoRateWithWords", "RBBS", {{"DORINFO1.DEF", Dorinfo("LINUS", "TORVALDS")}}, "LINUS TORVALDS", "25",
     "(38400)", " 50"},
    // An empty last-name line leaves a trailing blank in the name.
    {"DorinfoWithoutLastName", "RBBS", {{"dorinfo1.def", Dorinfo("SYSOP", "")}}, "SYSOP ", "25", "(38400)", " 50"},
    {"ChainTxtSecondsWithFraction", "WWIV", {{"CHAIN.TXT", ChainTxt("    3600.00")}}, "DENNIS RITCHIE", "255",
     "(19200)", " 60"},
    // Ten hours: the seconds are divided before they meet a 16-bit field.
    {"ChainTxtTenHours", "WWIV", {{"chain.txt", ChainTxt("36000")}}, "DENNIS RITCHIE", "255", "(19200)", "600"},
    {"PcboardSysAndUsers", "PCB", PcboardFiles(), "ROSA PARKS", "200", "(9600)", " 90"},
};

class CallerFromDropFile : public ::testing::TestWithParam<DropCase> {};

TEST_P(CallerFromDropFile, StatusLineAndWishFileHeader) {
  const DropCase& c = GetParam();
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText(c.bbsType, dir.path()));
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = "@1995-03-07 10:00:00 x5";
  DoorRun door(dir, setup);
  const int rateColumn = 55 - static_cast<int>(c.rate.size()) / 2;
  ASSERT_TRUE(door.WaitSysop(rateColumn, 25, c.rate)) << door.Describe();
  ASSERT_TRUE(door.WaitUntil([&] { return door.callerBytes().find(harness::texts::kSelection) != std::string::npos; }))
      << door.Describe();
  door.Settle(100);
  const auto& s = door.sysop();
  EXPECT_TRUE(ShowsInColour(s, 2, 24, c.userName + " ", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 2, 25, "Security Level: " + c.security + " ", 0x70));
  EXPECT_TRUE(ShowsInColour(s, 66, 25, "Time Left :" + c.timeLeft, 0x70));
  EXPECT_TRUE(ShowsInColour(s, 66, 24, "Time On  :   0", 0x70));

  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
  door.CallerTypes("one wish\r\rQ");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_EQ(Printable(dir.Read("wish.1")),
            Printable(c.userName + " Reqested the Following on: 03/07/1995\r\none wish\r\n\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Formats, CallerFromDropFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
