// The drop-file argument "/D:PATH" on the test PC: one configuration file
// for every node, each node's drop file named on the command line, and the
// other arguments counted as if it were not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/startup/command_line.h"
#include "door/startup/door_start.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

using unit::S;
using unit::TempDir;

// The first argument is never taken as the drop file, even when it begins with "/D:". Of two such
// arguments the first gives the path, yet both vanish from the count, and a bare "/D:" is found
// with an empty path.
TEST(DropFileArgument, TakenOutOfTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> counted;  // DoorParamStr(1..)
    std::string drop;                  // the PATH, "-" for none
  };
  const Case cases[] = {
      {{"door.cfg"}, {"door.cfg"}, "-"},
      {{"door.cfg", "5"}, {"door.cfg", "5"}, "-"},
      {{"door.cfg", "/D:/home/bbs/node1"}, {"door.cfg"}, "/home/bbs/node1"},
      {{"door.cfg", "5", "/d:/home/bbs/node1/"}, {"door.cfg", "5"}, "/home/bbs/node1/"},
      {{"door.cfg", "/D:C:\\BBS\\NODE1\\DOOR.SYS", "/L"}, {"door.cfg", "/L"}, "C:\\BBS\\NODE1\\DOOR.SYS"},
      {{"door.cfg", "/D:", "x"}, {"door.cfg", "x"}, ""},
      {{"door.cfg", "/D:a", "/D:b"}, {"door.cfg"}, "a"},
      // Not the drop-file argument: these keep their old meanings.
      {{"/D:door.cfg"}, {"/D:door.cfg"}, "-"},
      {{"door.cfg", "/D"}, {"door.cfg", "/D"}, "-"},
      {{"door.cfg", "/DX", "extra"}, {"door.cfg", "/DX", "extra"}, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    testpc::Reset(c.arguments);
    std::vector<std::string> counted;
    // Numbering starts at 1 and closes up over what was taken out: in "door.cfg", "/D:", "x" the
    // "x" is read as argument 2.
    for (int i = 1; i <= DoorParamCount(); ++i) counted.push_back(S(DoorParamStr(i)));
    EXPECT_EQ(counted, c.counted);
    // The preset "-" separates an argument that is absent, which leaves the path untouched, from a
    // bare "/D:", which empties it.
    ShortString path = Str("-");
    const bool found = DropFileArgument(path);
    EXPECT_EQ(found, c.drop != "-");
    EXPECT_EQ(S(path), c.drop);
  }
}

TEST(DropFileArgument, DirectoryAndNameOfThePath) {
  TempDir dir;
  const std::string root = dir.Dir();
  std::filesystem::create_directories(dir.path / "node2");
  dir.Write("node2/DORINFO2.DEF", "x\n");
  struct Case {
    std::string path;
    std::string directory;
    std::string name;  // the file's own name; empty for the type's
  };
  const Case cases[] = {
      {"/home/bbs/node1", "/home/bbs/node1", ""},
      {"/home/bbs/node1/", "/home/bbs/node1/", ""},
      {"/home/bbs/node1/door32.sys", "/home/bbs/node1/", ""},
      {"/home/bbs/node1/DOOR32.SYS", "/home/bbs/node1/", ""},
      {"C:\\BBS\\NODE1\\Door32.Sys", "C:\\BBS\\NODE1\\", ""},
      {"door32.sys", ".", ""},
      // Another name: the file when there is one, else the directory.
      {"/home/bbs/node1/door.sys", "/home/bbs/node1/door.sys", ""},
      {root + "/node2/DORINFO2.DEF", root + "/node2/", "DORINFO2.DEF"},
      {root + "/NODE2/dorinfo2.def", root + "/NODE2/", "dorinfo2.def"},
      {root + "/node2", root + "/node2", ""},
      {root + "/node2/DORINFO3.DEF", root + "/node2/DORINFO3.DEF", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ShortString directory = Str("-"), name = Str("-");
    DropFileOf(Str(c.path.c_str()), "DOOR32.SYS", directory, name);
    EXPECT_EQ(S(directory), c.directory);
    EXPECT_EQ(S(name), c.name);
  }
}

// Two nodes' drop files, one configuration whose line 2 names neither.
TEST(DropFileArgument, OneConfigurationForEveryNode) {
  TempDir dir;
  const std::string root = dir.Dir();
  std::filesystem::create_directories(dir.path / "node1");
  std::filesystem::create_directories(dir.path / "node2");
  dir.Write("node1/door.sys", "COM0:\n0\n0\n1\n1\n1\n1\n1\n1\nNODE ONE CALLER\n");
  dir.Write("node2/DOOR32.SYS", "0\n0\n0\nBBS\n1\nReal Two\nNODE TWO CALLER\n10\n30\n1\n2\n");
  // A BBS's node 2 that writes DORINFO2.DEF, and a drop file that may not
  // be written.
  dir.Write("node2/DORINFO2.DEF", "BBS\nSYSOP\nX\nCOM0\n0 BAUD,N,8,1\n0\nNODE\nTWO\nTOWN\n1\n10\n30\n");
  const std::string readOnly = dir.Write("node2/DORINFO9.DEF", "BBS\n");
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  const std::string gap = dir.Write("gap.cfg", "GAP\n" + root + "/elsewhere\n\n\n0\n");
  const std::string door32 = dir.Write("door32.cfg", "DOOR32\n" + root + "/elsewhere\n\n\n0\n");
  const std::string rbbs = dir.Write("rbbs.cfg", "RBBS\n" + root + "/elsewhere\n\n\n0\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string name;     // the caller read; empty when the start ended
    std::string message;  // standard output
  };
  const Case cases[] = {
      {{gap, "/D:" + root + "/node1"}, "NODE ONE CALLER", ""},
      {{gap, "/D:" + root + "/NODE1/"}, "NODE ONE CALLER", ""},
      {{gap, "/D:" + root + "/node1/DOOR.SYS"}, "NODE ONE CALLER", ""},
      {{door32, "/D:" + root + "/node2"}, "NODE TWO CALLER", ""},
      {{door32, "7", "/D:" + root + "/node2/door32.sys"}, "NODE TWO CALLER", ""},
      {{gap}, "", "\a\a\xFE ERROR: " + root + "/elsewhere/DOOR.SYS not found!\r\n"},
      {{gap, "/D:" + root + "/node2"}, "", "\a\a\xFE ERROR: " + root + "/node2/DOOR.SYS not found!\r\n"},
      {{rbbs, "/D:" + root + "/node2/DORINFO2.DEF"}, "NODE TWO", ""},
      {{rbbs, "/D:" + root + "/node2/dorinfo2.def"}, "NODE TWO", ""},
      // A named file is taken as the type's, whatever it holds.
      {{door32, "/D:" + root + "/node1/DOOR.SYS"}, "",
       "\a\a\xFE ERROR reading from file: " + root + "/node1/DOOR.SYS!\r\n"},
      {{rbbs, "/D:" + root + "/node2/DORINFO9.DEF"}, "",
       "\a\a\xFE ERROR: " + root + "/node2/DORINFO9.DEF not found!\r\n"},
      // A name that is no file is a directory, as ever.
      {{rbbs, "/D:" + root + "/node2/DORINFO3.DEF"}, "",
       "\a\a\xFE ERROR: " + root + "/node2/DORINFO3.DEF/DORINFO1.DEF not found!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    testpc::Reset(c.arguments);
    ResetCallerInfo();
    EXPECT_EQ(testpc::Run(ReadConfig), c.name.empty() ? 0 : -1);
    EXPECT_EQ(S(CallerInfo.UserName), c.name);
    EXPECT_EQ(testpc::StdOutText(), c.message);
  }
}

// The IRQ argument keeps its place whichever side of the drop-file
// argument it stands.
TEST(DropFileArgument, IrqOverrideAroundIt) {
  TempDir dir;
  dir.Write("DOOR.SYS", "COM0:\n0\n0\n1\n");
  // "/nowhere" is no use as a directory, so the start succeeds only through the argument.
  const std::string config = dir.Write("q.cfg", "GAP\n/nowhere\n\n\n0\n");
  const std::string drop = "/D:" + dir.Dir();
  // The number is the IRQ expected afterwards, 0 when no argument gives one. -1 marks a start that
  // must fail: 16 lies beyond the last PC interrupt line, 15.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{config, drop, "5"}, 5}, {{config, "5", drop}, 5}, {{config, drop}, 0}, {{config, drop, "16"}, -1},
  };
  for (const auto& [arguments, irq] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    testpc::Reset(arguments);
    ResetCallerInfo();
    // The override is a global that DoorStart changes. Left alone, the 5 of the second case would
    // still be there in the third, which expects 0.
    IrqOverride = 0;
    const int end = testpc::Run(DoorStart);
    if (irq < 0) {
      // Here the exit code alone says little, so the message is checked too.
      EXPECT_EQ(end, 0);
      EXPECT_NE(testpc::StdOutText().find("ERROR: Invalid Nonstandard IRQ!"), std::string::npos);
    } else {
      EXPECT_EQ(end, -1) << testpc::StdOutText();
      EXPECT_EQ(IrqOverride, irq);
    }
  }
}

}  // namespace
