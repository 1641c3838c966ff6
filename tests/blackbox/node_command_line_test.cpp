// One configuration file for every node: the BBS runs the same command for
// each node with the node's drop-file directory, or the drop file itself,
// on the command line (/D:PATH), and each door reads its own caller. Line 2
// of the configuration names a third caller whom no node may read.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::JoinLines;
using harness::ScratchDir;
using harness::texts::kSelection;


struct NodeStyle {
  const char* name;
  const char* bbsType;
  bool door32;       // DOOR32.SYS with its socket handle, else DOOR.SYS on fd:3
  bool namesTheFile; // /D: names the drop file, else its directory
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the style's name instead
// of a dump of the struct's bytes.
void PrintTo(const NodeStyle& c, std::ostream* os) { *os << c.name; }

// Each drop-file format is paired with both forms of /D:. The last row also spells the BBS type in
// lower case.
const NodeStyle kStyles[] = {
    {"DoorSysDirectory", "GAP", false, false},
    {"DoorSysFile", "GAP", false, true},
    {"Door32SysDirectory", "DOOR32", true, false},
    {"Door32SysFile", "door32", true, true},
};

std::string CallerOf(int node) { return "NODE" + std::to_string(node) + " CALLER"; }

void WriteDropFile(const ScratchDir& dir, const NodeStyle& style, const std::string& nodeDir, const std::string& name) {
  if (style.door32) {
    // The second line is the handle the door must use for its caller. The name fills both name
    // lines, so the check on row 24 holds whichever of them the door shows.
    dir.Write(nodeDir + "/door32.sys",
              JoinLines({"2", "3", "38400", "Quillory test BBS", "1", name, name, "30", "45", "1", "1"}));
  } else {
    harness::DropCaller caller;
    caller.name = name;
    dir.Write(nodeDir + "/DOOR.SYS", harness::DoorSysText(caller));
  }
}

class NodeCommandLine : public ::testing::TestWithParam<NodeStyle> {};

TEST_P(NodeCommandLine, EachNodeReadsItsOwnCaller) {
  const NodeStyle& style = GetParam();
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText(style.bbsType, dir.Path("line2")));
  // The decoy is a complete drop file: a door that ignored /D: would start normally and show this
  // name, not stop with a missing file.
  WriteDropFile(dir, style, "line2", "LINE TWO CALLER");
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int node = 1; node <= 2; ++node) {
    const std::string nodeDir = "node" + std::to_string(node);
    WriteDropFile(dir, style, nodeDir, CallerOf(node));
    DoorSetup setup;
    // The case differs from the names WriteDropFile gives the files (door32.sys, DOOR.SYS), so the
    // file styles also need a lookup that ignores case.
    const std::string file = style.door32 ? "/DOOR32.SYS" : "/door.sys";
    // For node 1 with DOOR.SYS this ends in node1/ for the directory style and in node1/door.sys
    // for the file style.
    setup.args = {"door.cfg", "/D:" + dir.Path(nodeDir) + (style.namesTheFile ? file : "/")};
    setup.line = CallerLine::kSocketPair;
    setup.lineByHandle = style.door32;
    setup.fakeTime = "@1995-03-07 10:00:00 x4";
    doors.push_back(std::make_unique<DoorRun>(dir, setup));
  }
  // One deadline covers both doors. It is tested after a full round, so the condition is tried at
  // least once.
  auto both = [&](const std::function<bool(DoorRun&, int)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::kGuardMs);
    for (;;) {
      // Starts afresh each round: both doors must meet the condition in the same round. There is
      // no early exit from the loop below, so a door that is already done is still pumped while
      // the other catches up.
      bool all = true;
      for (size_t i = 0; i < doors.size(); ++i) {
        doors[i]->Pump(1);
        if (!done(*doors[i], static_cast<int>(i) + 1)) all = false;
      }
      if (all || std::chrono::steady_clock::now() >= deadline) return all;
    }
  };
  // The space after the name rejects a longer name that merely begins the same way.
  ASSERT_TRUE(both([](DoorRun& door, int node) {
    return door.caller().Shows(25, 11, kSelection) && door.sysop().Shows(2, 24, CallerOf(node) + " ");
  })) << doors[0]->Describe() << doors[1]->Describe();
  for (auto& door : doors) {
    EXPECT_FALSE(door->sysop().Contains("LINE TWO CALLER")) << door->Describe();
    door->CallerTypes("Q");
  }
  ASSERT_TRUE(both([](DoorRun& door, int) { return door.exited(); }));
  for (auto& door : doors) {
    ASSERT_TRUE(door->WaitExit());
    EXPECT_EQ(door->exitCode(), 0) << door->Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, NodeCommandLine, ::testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the argument, line 2 holds as before.
TEST(NodeCommandLineDefault, LineTwoWithoutTheArgument) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.Path("line2")));
  harness::DropCaller caller;
  caller.name = "LINE TWO CALLER";
  dir.Write("line2/DOOR.SYS", harness::DoorSysText(caller));
  DoorSetup setup;
  setup.args = {"door.cfg", "0", "/D-not-the-argument"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = "@1995-03-07 10:00:00 x4";
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysop(2, 24, "LINE TWO CALLER ")) << door.Describe();
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

// A BBS's node 2 writes DORINFO2.DEF; /D: naming it takes it, whatever its
// name, and the line's kind may be written in capitals.
TEST(NodeCommandLineAnyName, TheNamedDropFileIsRead) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("RBBS", dir.Path("line2")));
  harness::WriteDropFile(dir, harness::kBbsTypes[1], "node2", 45, "NODE2 CALLER");
  // The copy has to come before the next line empties the original. With DORINFO1.DEF empty and no
  // drop file in line2, NODE2 CALLER can only come from the file named on the command line.
  dir.Write("node2/DORINFO2.DEF", dir.Read("node2/DORINFO1.DEF"));
  dir.Write("node2/DORINFO1.DEF", "");
  DoorSetup setup;
  setup.args = {"door.cfg", "/D:" + dir.Path("node2/DORINFO2.DEF")};
  setup.line = CallerLine::kSocketPair;
  setup.env = {{"QUILLORY_COM1", "FD:3"}};
  setup.fakeTime = "@1995-03-07 10:00:00 x4";
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysop(2, 24, "NODE2 CALLER ")) << door.Describe();
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

}  // namespace
