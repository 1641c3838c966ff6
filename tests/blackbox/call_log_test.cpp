// The log of calls as a sysop reads it: two nodes calling at once append
// their start and end lines to one quillory.log in the door's directory,
// with the node, the process, the line, how each call ended and the exit
// code; QUILLORY_LOG moves the log or turns it off, and a log that cannot
// be written never stops a call and is reported once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;

using Fields = std::vector<std::string>;

// The log's lines, each split at its tabs.
std::vector<Fields> LogLines(const std::string& text) {
  std::vector<Fields> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Fields fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  return lines;
}

// The fields after the time, for the door `door`: EVENT NODE PID LINE PEER END EXIT CALLER.
Fields Expected(const char* event, const char* node, const DoorRun& door, const char* line, const char* end,
                const char* exitCode, const std::string& caller) {
  return {event, node, std::to_string(door.pid()), line, "-", end, exitCode, caller};
}

void WriteNode(const ScratchDir& dir, int node, const std::string& name) {
  harness::DropCaller caller;
  caller.node = std::to_string(node);
  caller.name = name;
  dir.Write("node" + std::to_string(node) + "/DOOR.SYS", harness::DoorSysText(caller));
}

TEST(CallLog, TwoNodesAppendTheirCallsToOneLog) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.Path("nowhere")));
  WriteNode(dir, 1, "REN\x82 CALLER");  // CP437 e-acute
  WriteNode(dir, 2, "NODE TWO\x1b[2J CALLER");
  std::vector<std::unique_ptr<DoorRun>> doors;
  for (int node = 1; node <= 2; ++node) {
    DoorSetup setup;
    setup.args = {"door.cfg", "/D:" + dir.Path("node" + std::to_string(node))};
    setup.line = node == 1 ? CallerLine::kSocketPair : CallerLine::kStdio;
    setup.fakeTime = "@1995-03-07 10:00:00 x4";
    doors.push_back(std::make_unique<DoorRun>(dir, setup));
  }
  for (auto& door : doors) ASSERT_TRUE(harness::session::WaitForMenu(*door, 0, 0)) << door->Describe();
  // Both calls have begun before either ends.
  const std::vector<Fields> started = LogLines(dir.Read("quillory.log"));
  ASSERT_EQ(started.size(), 2u) << dir.Read("quillory.log");

  doors[0]->CallerTypes("q");
  ASSERT_TRUE(doors[0]->WaitExit());
  doors[1]->CallerHangsUp();
  ASSERT_TRUE(doors[1]->WaitExit());

  const std::vector<Fields> lines = LogLines(dir.Read("quillory.log"));
  ASSERT_EQ(lines.size(), 4u) << dir.Read("quillory.log");
  const std::string one = "REN\xC3\xA9 CALLER", two = "NODE TWO[2J CALLER";
  std::vector<Fields> starts, ends;
  for (const Fields& fields : lines) {
    ASSERT_EQ(fields.size(), 9u);
    EXPECT_TRUE(std::regex_match(fields[0], std::regex(R"(1995-03-07T10:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2})")))
        << fields[0];
    (fields[1] == "start" ? starts : ends).push_back(Fields(fields.begin() + 1, fields.end()));
  }
  auto has = [](const std::vector<Fields>& among, const Fields& wanted) {
    for (const Fields& f : among)
      if (f == wanted) return true;
    return false;
  };
  EXPECT_TRUE(has(starts, Expected("start", "1", *doors[0], "fd:3", "-", "-", one)));
  EXPECT_TRUE(has(starts, Expected("start", "2", *doors[1], "stdio", "-", "-", two)));
  EXPECT_EQ(lines[2][1] + lines[3][1], "endend");  // the starts came first
  EXPECT_EQ(ends[0], Expected("end", "1", *doors[0], "fd:3", "quit", "0", one));
  EXPECT_EQ(ends[1], Expected("end", "2", *doors[1], "stdio", "carrier", "0", two));
}

// The sysop's F9, a signal and a start-up error, each in its own words; the
// caller on a listen: line with its address.
TEST(CallLog, HowEachCallEnded) {
  struct Case {
    const char* name;
    CallerLine line;
    std::function<void(DoorRun&)> end;
    std::string endField;
  };
  const Case cases[] = {
      {"F9", CallerLine::kSocketPair, [](DoorRun& d) { d.TypeLocal(harness::keys::kF9); }, "sysop"},
      {"SIGTERM", CallerLine::kSocketPair, [](DoorRun& d) { d.SendSignal(SIGTERM); }, "signal:SIGTERM"},
      {"SIGHUP on listen", CallerLine::kListen, [](DoorRun& d) { d.SendSignal(SIGHUP); }, "signal:SIGHUP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    DoorSetup setup;
    setup.line = c.line;
    auto door = harness::session::StartDoorSysCall(dir, setup);
    ASSERT_TRUE(harness::session::WaitForMenu(*door, 0, 0)) << door->Describe();
    c.end(*door);
    ASSERT_TRUE(door->WaitExit());
    const std::vector<Fields> lines = LogLines(dir.Read("quillory.log"));
    ASSERT_EQ(lines.size(), 2u) << dir.Read("quillory.log");
    ASSERT_EQ(lines[1].size(), 9u);
    EXPECT_EQ(lines[1][6], c.endField);
    EXPECT_EQ(lines[1][7], "0");
    if (c.line == CallerLine::kListen) {
      EXPECT_TRUE(std::regex_match(lines[0][4], std::regex("listen:127\\.0\\.0\\.1:[0-9]+"))) << lines[0][4];
      EXPECT_TRUE(std::regex_match(lines[0][5], std::regex("127\\.0\\.0\\.1:[0-9]+"))) << lines[0][5];
      EXPECT_EQ(lines[1][5], lines[0][5]);
    }
  }

  // A drop file that is not there: one end line, before any caller is known.
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.Path("nowhere")));
  DoorSetup setup;
  setup.args = {"door.cfg"};
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit());
  const std::vector<Fields> lines = LogLines(dir.Read("quillory.log"));
  ASSERT_EQ(lines.size(), 1u) << dir.Read("quillory.log");
  EXPECT_EQ(Fields(lines[0].begin() + 1, lines[0].end()), Expected("end", "-", door, "-", "startup-error", "0", ""));
}

// QUILLORY_LOG: a path of the sysop's, off, or a log that cannot be
// written (the call goes on, and standard error or the terminal says so
// once).
TEST(CallLog, ElsewhereOffOrNotWritable) {
  const std::string kReport = "quillory: the call log ";
  struct Case {
    const char* name;
    std::string setting;  // "DIR/" stands for the scratch directory
    Console console;
    const char* logFile;  // where the two lines are; "" for nowhere
    int reports;
  };
  const Case cases[] = {
      {"a path of the sysop's", "DIR/logs/calls.log", Console::kHeadless, "logs/calls.log", 0},
      {"off", "OFF", Console::kHeadless, "", 0},
      {"a missing directory, headless", "DIR/missing/calls.log", Console::kHeadless, "", 1},
      {"a missing directory, on a terminal", "DIR/missing/calls.log", Console::kPty, "", 1},
      {"a directory", "DIR/logs", Console::kHeadless, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.MakeDirectory("logs");
    std::string setting = c.setting;
    if (setting.rfind("DIR/", 0) == 0) setting = dir.Path(setting.substr(4));
    DoorSetup setup;
    setup.line = CallerLine::kSocketPair;
    setup.console = c.console;
    setup.env = {{"QUILLORY_LOG", setting}};
    auto door = harness::session::StartDoorSysCall(dir, setup);
    ASSERT_TRUE(harness::session::WaitForMenu(*door, 0, 0)) << door->Describe();
    door->CallerTypes("q");
    ASSERT_TRUE(door->WaitExit());
    EXPECT_EQ(door->exitCode(), 0);
    EXPECT_FALSE(dir.Exists("quillory.log"));
    if (*c.logFile != '\0') {
      EXPECT_EQ(LogLines(dir.Read(c.logFile)).size(), 2u) << dir.Read(c.logFile);
    }
    const std::string& seen = c.console == Console::kPty ? door->sysopBytes() : door->stderrBytes();
    size_t reports = 0;
    for (size_t at = seen.find(kReport); at != std::string::npos; at = seen.find(kReport, at + 1)) ++reports;
    EXPECT_EQ(reports, static_cast<size_t>(c.reports)) << seen;
    if (c.reports > 0) {
      EXPECT_NE(seen.find(setting), std::string::npos) << seen;
    }
  }
}

// Under inetd standard error is the caller's socket too: the report of a
// log that cannot be written goes nowhere the caller reads.
TEST(CallLog, NotWritableUnderInetdTellsTheCallerNothing) {
  ScratchDir dir;
  DoorSetup setup;
  setup.line = CallerLine::kStdio;
  setup.console = Console::kHeadless;
  setup.stderrOnLine = true;
  setup.env = {{"QUILLORY_LOG", dir.Path("missing/calls.log")}};
  auto door = harness::session::StartDoorSysCall(dir, setup);
  ASSERT_TRUE(harness::session::WaitForMenu(*door, 0, 0)) << door->Describe();
  door->CallerTypes("q");
  ASSERT_TRUE(door->WaitExit()) << door->Describe();
  EXPECT_EQ(door->exitCode(), 0);
  EXPECT_EQ(door->callerBytes().find("quillory:"), std::string::npos) << harness::Printable(door->callerBytes());
}

}  // namespace
