// The drop-file messages name the file as the door looked for it on this
// machine: the directory as the sysop wrote it (its case, its separators),
// then the file's name; on the sysop's terminal and, headless, on standard
// error.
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
using harness::SysopRowOf;

struct MessageCase {
  const char* name;
  std::string bbsType;
  std::string line2;                // "@" stands for the scratch directory
  std::vector<std::string> extra;   // arguments after door.cfg, "@" expanded
  // Passed to Write without expansion, so it holds no "@". The one row that sets it uses lower
  // case, node9/door.sys, while its message keeps @/Node9/DOOR.SYS: the file must be found
  // whatever its case, yet named as configured.
  std::string dropFileAt;           // written (with a bad number) when not empty
  std::string driveC;               // QUILLORY_DRIVE_C, "@" expanded
  std::string message;              // after 0xFE and a blank, "@" expanded
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Rows with an empty dropFileAt write no drop file and so expect "not found!". In the two /D: rows
// line2 points to @/elsewhere, so a message naming Node7 shows that the argument won over
// door.cfg.
const MessageCase kMessages[] = {
    {"LinuxDirectory", "GAP", "@/Node9", {}, "", "", "ERROR: @/Node9/DOOR.SYS not found!"},
    {"LinuxDirectoryWithSlash", "RBBS", "@/Node9/", {}, "", "", "ERROR: @/Node9/DORINFO1.DEF not found!"},
    {"DosPathOnAMappedDrive", "WC", "C:\\Bbs\\Node9", {}, "", "@", "ERROR: C:\\Bbs\\Node9\\CALLINFO.BBS not found!"},
    {"ReadErrorInAMixedCaseDirectory", "GAP", "@/Node9", {}, "node9/door.sys", "",
     "ERROR: Could not read from file: @/Node9/DOOR.SYS"},
    {"DirectoryOnTheCommandLine", "DOOR32", "@/elsewhere", {"/D:@/Node7"}, "", "",
     "ERROR: @/Node7/DOOR32.SYS not found!"},
    {"DropFileOnTheCommandLine", "DOOR32", "@/elsewhere", {"/D:@/Node7/door32.sys"}, "", "",
     "ERROR: @/Node7/DOOR32.SYS not found!"},
};

class DropFileMessage : public ::testing::TestWithParam<std::tuple<MessageCase, Console>> {};

TEST_P(DropFileMessage, NamesTheFileAsWritten) {
  const auto& [c, console] = GetParam();
  ScratchDir dir;
  // The search resumes behind the inserted path, so an "@" within the path itself is not expanded
  // again and the loop ends. With the path /tmp/x, "/D:@/Node7" has its "@" at 3, becomes
  // "/D:/tmp/x/Node7", and the search goes on at 3 + 6 = 9.
  auto expand = [&](std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.path().size()))
      text.replace(at, 1, dir.path());
    return text;
  };
  dir.Write("door.cfg", harness::ConfigText(c.bbsType, expand(c.line2)));
  if (!c.dropFileAt.empty()) {
    harness::DropCaller caller;
    // A security level that is no number makes the door fail after it has found the file, which
    // gives the read error instead of "not found!".
    caller.security = "high";
    dir.Write(c.dropFileAt, harness::DoorSysText(caller));
  }
  DoorSetup setup;
  setup.args = {"door.cfg"};
  for (const auto& arg : c.extra) setup.args.push_back(expand(arg));
  if (!c.driveC.empty()) setup.env.emplace_back("QUILLORY_DRIVE_C", expand(c.driveC));
  setup.line = CallerLine::kSocketPair;
  setup.console = console;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  // Even with its drop file missing or unreadable, the door is expected to exit with 0, so only
  // the message tells these ends apart.
  EXPECT_EQ(door.exitCode(), 0);
  const std::string message = expand(c.message);
  if (console == Console::kPty) {
    EXPECT_GT(SysopRowOf(door, "\xFE " + message), 0) << "expected " << message << "\n" << door.Describe();
  } else {
    // Here the text is matched without the leading 0xFE and blank that the terminal check
    // requires.
    EXPECT_NE(door.stderrBytes().find(message), std::string::npos) << Printable(door.stderrBytes());
  }
  // The error is for the sysop alone: not one byte may reach the caller's line.
  EXPECT_EQ(door.callerRawBytes(), "");
}

// Six rows on two consoles make twelve tests, with names such as LinuxDirectoryHeadless.
// GoogleTest needs these names unique, so a new row needs a name of its own, in letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, DropFileMessage,
                         ::testing::Combine(::testing::ValuesIn(kMessages),
                                            ::testing::Values(Console::kPty, Console::kHeadless)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Console::kPty ? "OnATerminal" : "Headless");
                         });

}  // namespace
