// The sysop's guide in README.md, run as written: every marked example
// ("<!-- example: NAME -->" right before a fenced block or a table) is read
// from the README and run against the built door in a scratch directory.
// The README's paths are moved into the scratch directory: the door's
// directory /opt/quillory is the scratch directory itself (the door runs
// there), the program /opt/quillory/quillory is the binary under test, any
// other absolute path lies below the scratch directory, a pty stands in for
// the serial port, and the listen: port is one the harness found free.
// A README example without a run here, or a run whose example is gone,
// fails the suite; so does an unmarked code block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"
#include "tests/harness/pty_bbs.h"
#include "tests/harness/pty_process.h"

#ifndef QUILLORY_SOURCE_DIR
#error "QUILLORY_SOURCE_DIR names the source tree"
#endif

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
namespace keys = harness::keys;

const std::string kReadme = std::string(QUILLORY_SOURCE_DIR) + "/README.md";
const std::string kDoorDir = "/opt/quillory";
const std::string kProgram = "/opt/quillory/quillory";
using harness::texts::kGoodbye;
using harness::texts::kSelection;
// The start-up pauses pass four times as fast; a fixed date for wish.1.
const std::string kClock = "@1995-03-07 10:00:00 x4";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One marked example: the lines of its fenced block, or the cells of its
// table's rows (header and rule left out).
struct Example {
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> rows;
};

struct Readme {
  std::map<std::string, Example> examples;
  std::vector<std::string> problems;       // unmarked or malformed blocks
  std::vector<std::string> indentedBlocks; // the four-blank-indented commands
};

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

Readme ParseReadme(const std::string& text) {
  Readme readme;
  const std::vector<std::string> lines = SplitLines(text);
  const std::string marker = "<!-- example: ";
  std::string pending;  // the name of the last marker not yet used
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(marker, 0) == 0) {
      size_t end = line.find(" -->");
      if (end == std::string::npos || !pending.empty()) {
        readme.problems.push_back("malformed or unused marker at line " + std::to_string(i + 1));
      }
      pending = line.substr(marker.size(), end - marker.size());
      if (readme.examples.count(pending) != 0) readme.problems.push_back("example " + pending + " twice");
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      if (pending.empty()) readme.problems.push_back("code block without an example name at line " +
                                                     std::to_string(i + 1));
      Example example;
      for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) example.lines.push_back(lines[i]);
      if (!pending.empty()) readme.examples[pending] = example;
      pending.clear();
      continue;
    }
    if (line.rfind("|", 0) == 0 && !pending.empty()) {
      Example example;
      for (; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
        if (lines[i].rfind("|---", 0) == 0) continue;
        example.rows.push_back(Cells(lines[i]));
      }
      if (!example.rows.empty()) example.rows.erase(example.rows.begin());  // the header
      readme.examples[pending] = example;
      pending.clear();
      continue;
    }
    if (line.rfind("    ", 0) == 0 && (i == 0 || Trim(lines[i - 1]).empty())) {
      readme.indentedBlocks.push_back(line.substr(4));
      continue;
    }
    if (!pending.empty() && !Trim(line).empty()) {
      readme.problems.push_back("example " + pending + " is followed by no block or table");
      pending.clear();
    }
  }
  if (!pending.empty()) readme.problems.push_back("example " + pending + " at the end without a block");
  return readme;
}

const Readme& TheReadme() {
  static const Readme readme = ParseReadme(ReadFile(kReadme));
  return readme;
}

// The example's lines; a test failure (and nothing) when it is missing.
std::vector<std::string> ExampleLines(const std::string& name) {
  auto found = TheReadme().examples.find(name);
  if (found == TheReadme().examples.end()) {
    ADD_FAILURE() << "README.md has no example " << name;
    return {};
  }
  return found->second.lines;
}

std::vector<std::vector<std::string>> ExampleRows(const std::string& name) {
  auto found = TheReadme().examples.find(name);
  if (found == TheReadme().examples.end()) {
    ADD_FAILURE() << "README.md has no example " << name;
    return {};
  }
  return found->second.rows;
}

// Every example the README has, each with a test below.
const std::set<std::string> kKnownExamples = {
    "door-cfg",   "dos-path-cfg", "dos-path-door", "stdio-door", "socket-door",   "serial-cfg",
    "serial-door", "door-sys",    "irq-door",    "try-listen",    "local-logon", "hot-keys",     "exit-codes",
    "door32-cfg",  "door32-sys",  "door32-door", "node-dir-door", "node-file-door",
    "utf8-door",   "who",         "attach",      "wishes",        "wishes-json",
    "pty-door",    "door32-local-door",           "door32-appended-door",
    "inetd-conf",  "systemd-socket", "systemd-service", "call-log",
    // Run in DOSBox by tests/dos.
    "dosbox-door-bat", "dosbox-try", "dosbox-bbs",
};

TEST(ReadmeExamples, EveryExampleHasItsTestAndEveryBlockIsAnExample) {
  const Readme& readme = TheReadme();
  std::set<std::string> found;
  for (const auto& [name, example] : readme.examples) found.insert(name);
  EXPECT_EQ(found, kKnownExamples);
  EXPECT_TRUE(readme.problems.empty()) << ::testing::PrintToString(readme.problems);
}

// The two commands for a fresh machine stay exactly two, and each names a
// script that is there and parses. They install packages, so they are not
// run here; CI runs the test command itself.
TEST(ReadmeExamples, TheTwoSetupCommandsNameScriptsThatParse) {
  const std::vector<std::string> expected = {"bash scripts/run-local.sh", "bash scripts/test.sh"};
  EXPECT_EQ(TheReadme().indentedBlocks, expected);
  for (const std::string& command : TheReadme().indentedBlocks) {
    const std::string script = std::string(QUILLORY_SOURCE_DIR) + "/" + command.substr(5);
    EXPECT_EQ(access(script.c_str(), R_OK), 0) << script;
    const std::string check = "bash -n '" + script + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
  }
}

// A command line of the README: "cd DIR && NAME=VALUE ... PROGRAM ARGS".
struct Command {
  std::string directory;
  std::vector<std::pair<std::string, std::string>> env;
  std::string program;
  std::vector<std::string> args;
};

::testing::AssertionResult ParseCommand(const std::string& line, Command& command) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  size_t i = 0;
  if (words.size() >= 3 && words[0] == "cd" && words[2] == "&&") {
    command.directory = words[1];
    i = 3;
  }
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.find_first_of("'\"$;|<>`") != std::string::npos) {
      return ::testing::AssertionFailure() << "no quoting or shell syntax expected: " << line;
    }
    size_t eq = word.find('=');
    if (eq == std::string::npos) break;
    command.env.emplace_back(word.substr(0, eq), word.substr(eq + 1));
  }
  if (i == words.size()) return ::testing::AssertionFailure() << "no program in: " << line;
  command.program = words[i];
  command.args.assign(words.begin() + static_cast<long>(i) + 1, words.end());
  return ::testing::AssertionSuccess();
}

// A README path as it is in the scratch directory.
std::string Moved(const ScratchDir& dir, const std::string& path) {
  if (path == kDoorDir) return dir.path();
  if (path.rfind(kDoorDir + "/", 0) == 0) return dir.path() + path.substr(kDoorDir.size());
  if (!path.empty() && path[0] == '/') return dir.path() + path;
  return path;
}

// A command's argument or variable value as it is in the scratch
// directory: paths in the door's directory, and other absolute paths except
// devices ("/L" is an argument, not a path).
std::string MovedWord(const ScratchDir& dir, const std::string& word) {
  // The drop-file argument: its path moves.
  if (word.rfind("/D:/", 0) == 0) return "/D:" + Moved(dir, word.substr(3));
  if (word == kDoorDir || word.rfind(kDoorDir + "/", 0) == 0) return Moved(dir, word);
  if (word.size() > 1 && word[0] == '/' && word.find('/', 1) != std::string::npos &&
      word.rfind("/dev/", 0) != 0) {
    return Moved(dir, word);
  }
  return word;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A door started by one of the README's command lines.
struct ExampleCall {
  ScratchDir dir;
  Command command;
  std::unique_ptr<DoorRun> door;
  harness::Console console = harness::Console::kPty;
  bool writeDropFile = true;
  // The drop file's example and name, and whether the line is inherited
  // only as the handle that drop file names.
  std::string dropExample = "door-sys";
  std::string dropName = "DOOR.SYS";
  bool lineByHandle = false;
  bool callerUtf8 = false;  // the caller's terminal reads UTF-8
  std::vector<std::pair<std::string, std::string>> extraEnv;  // for the door, besides the command's
  std::vector<std::string> appended;  // arguments a BBS appends to the command

  // Writes the configuration example `config` as the command's
  // configuration file, with an absolute Linux drop directory moved into
  // the scratch directory, and the README's DOOR.SYS into that directory
  // (or at `dropFile`, a README path, when given).
  void WriteFiles(const std::string& config, const std::string& dropFile = "") {
    std::vector<std::string> lines = ExampleLines(config);
    ASSERT_GE(lines.size(), 5u) << config;
    ASSERT_FALSE(command.args.empty());
    std::string dropDir = lines[1];
    if (!dropDir.empty() && dropDir[0] == '/') {
      dropDir = Moved(dir, dropDir);
      lines[1] = dropDir;
    }
    const std::string configPath = Moved(dir, command.args[0]);
    std::ofstream(configPath[0] == '/' ? configPath : dir.Path(configPath), std::ios::binary) << Joined(lines);
    const std::string dropSys = Joined(ExampleLines(dropExample));
    if (!writeDropFile) {
      dir.MakeDirectory(dropDir.substr(dir.path().size() + 1));
    } else if (!dropFile.empty()) {
      dir.Write(Moved(dir, dropFile).substr(dir.path().size() + 1), dropSys);
    } else {
      dir.Write(dropDir.substr(dir.path().size() + 1) + "/" + dropName, dropSys);
    }
  }

  // Starts the door as the README's `example` (its first line) says, on
  // `line`; the line's variable QUILLORY_COM1 is passed exactly as written
  // unless the harness must supply its own (a pty, a free port).
  void Start(const std::string& example, CallerLine line, const std::string& config,
             const std::string& dropFile = "") {
    const std::vector<std::string> lines = ExampleLines(example);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(ParseCommand(lines[0], command));
    ASSERT_EQ(command.directory, kDoorDir) << "the door runs in its own directory: " << lines[0];
    ASSERT_EQ(command.program, kProgram) << lines[0];
    if (!config.empty()) {
      ASSERT_NO_FATAL_FAILURE(WriteFiles(config, dropFile));
    }
    DoorSetup setup;
    setup.line = line;
    setup.fakeTime = kClock;
    setup.console = console;
    setup.lineByHandle = lineByHandle;
    setup.callerUtf8 = callerUtf8;
    for (const auto& arg : command.args) setup.args.push_back(MovedWord(dir, arg));
    setup.args.insert(setup.args.end(), appended.begin(), appended.end());
    setup.env = extraEnv;
    for (const auto& [name, value] : command.env) {
      if (name == "QUILLORY_COM1" && (line == CallerLine::kPty || line == CallerLine::kListen)) continue;
      setup.env.emplace_back(name, MovedWord(dir, value));
    }
    door = std::make_unique<DoorRun>(dir, setup);
  }

  std::string Env(const std::string& name) const {
    for (const auto& [n, v] : command.env) {
      if (n == name) return v;
    }
    return "";
  }

  // The caller the README's DOOR.SYS describes reaches the menu, and the
  // sysop sees the caller on the status line.
  void ExpectCallerAtMenu() {
    ASSERT_TRUE(door->WaitCaller(25, 11, kSelection)) << door->Describe();
    if (console == harness::Console::kHeadless) return;
    ASSERT_TRUE(door->WaitSysop(25, 11, kSelection)) << door->Describe();
    const std::vector<std::string> drop = ExampleLines("door-sys");
    ASSERT_GE(drop.size(), 20u);
    EXPECT_TRUE(door->sysop().Shows(2, 24, drop[9] + " ")) << door->Describe();
    EXPECT_TRUE(door->sysop().Shows(52, 25, "(" + drop[1] + ")")) << door->Describe();
    EXPECT_TRUE(door->sysop().Shows(18, 25, drop[14])) << door->Describe();
  }

  void QuitFromTheCaller() {
    door->CallerTypes("Q");
    ASSERT_TRUE(door->WaitExit()) << door->Describe();
    EXPECT_EQ(door->exitCode(), 0) << door->Describe();
    EXPECT_TRUE(harness::CallerGotColourResetLast(*door));
    if (console == harness::Console::kPty) {
      EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(*door));
    }
  }
};

// The sample configuration file on a stdio line: the caller's wish list
// lands in wish.1 in the door's directory.
TEST(ReadmeExamples, StdioDoorWithTheSampleConfiguration) {
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start("stdio-door", CallerLine::kStdio, "door-cfg"));
  EXPECT_EQ(call.Env("QUILLORY_COM1"), "stdio");
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  call.door->CallerTypes("A");
  ASSERT_TRUE(call.door->WaitCallerContains("Quillory Full Screen Editor v1.2")) << call.door->Describe();
  call.door->CallerTypes("QMODEM.ZIP\r\r");
  ASSERT_TRUE(call.door->WaitUntil([&] {
    return call.door->caller().Shows(25, 11, kSelection) && call.dir.Read("wish.1").size() > 0;
  })) << call.door->Describe();
  const std::string name = ExampleLines("door-sys")[9];
  EXPECT_EQ(Printable(call.dir.Read("wish.1")),
            Printable(name + " Reqested the Following on: 03/07/1995\r\nQMODEM.ZIP\r\n\r\n"));
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
}

// The stdio example started by a BBS without a terminal: the call runs the
// same, and a missing drop file is reported on standard error, exit code 0.
TEST(ReadmeExamples, StdioDoorWithoutATerminal) {
  {
    ExampleCall call;
    call.console = harness::Console::kHeadless;
    ASSERT_NO_FATAL_FAILURE(call.Start("stdio-door", CallerLine::kStdio, "door-cfg"));
    ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
    ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  }
  ExampleCall call;
  call.console = harness::Console::kHeadless;
  call.writeDropFile = false;
  ASSERT_NO_FATAL_FAILURE(call.Start("stdio-door", CallerLine::kStdio, "door-cfg"));
  ASSERT_TRUE(call.door->WaitExit()) << call.door->Describe();
  EXPECT_EQ(call.door->exitCode(), 0);
  EXPECT_NE(call.door->stderrBytes().find("DOOR.SYS not found!"), std::string::npos)
      << Printable(call.door->stderrBytes());
  EXPECT_EQ(call.door->callerBytes().find("not found"), std::string::npos);
}

// The caller's socket as descriptor 3: after Q the BBS still has the caller.
TEST(ReadmeExamples, SocketDoorLeavesTheSocketToTheBbs) {
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start("socket-door", CallerLine::kSocketPair, "door-cfg"));
  EXPECT_EQ(call.Env("QUILLORY_COM1"), "fd:3") << "the harness hands the socket over as descriptor 3";
  harness::BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(call.door->pid(), 3), "");
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(*call.door, bbs));
}

// DOOR32.SYS with the caller's socket as its comm handle and no
// QUILLORY_COM1: the caller is shown by the handle, and after Q the BBS
// still has the caller.
TEST(ReadmeExamples, Door32SysHandsOverTheSocket) {
  ExampleCall call;
  call.dropExample = "door32-sys";
  call.dropName = "DOOR32.SYS";
  call.lineByHandle = true;
  ASSERT_NO_FATAL_FAILURE(call.Start("door32-door", CallerLine::kSocketPair, "door32-cfg"));
  EXPECT_TRUE(call.command.env.empty()) << "no QUILLORY_COM1 is needed";
  const std::vector<std::string> drop = ExampleLines("door32-sys");
  ASSERT_EQ(drop.size(), 11u);
  EXPECT_EQ(drop[0], "2") << "a telnet caller";
  EXPECT_EQ(drop[1], "3") << "the harness hands the socket over as descriptor 3";
  harness::BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(call.door->pid(), 3), "");
  ASSERT_TRUE(call.door->WaitCaller(25, 11, kSelection)) << call.door->Describe();
  ASSERT_TRUE(call.door->WaitSysop(25, 11, kSelection)) << call.door->Describe();
  EXPECT_TRUE(call.door->sysop().Shows(2, 24, drop[6] + " ")) << call.door->Describe();
  EXPECT_TRUE(call.door->sysop().Shows(52, 25, "(" + drop[2] + ")")) << call.door->Describe();
  EXPECT_TRUE(call.door->sysop().Shows(18, 25, drop[7])) << call.door->Describe();
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(*call.door, bbs));
}

// One configuration for every node: the node's directory, or its drop file,
// on the command line; line 2 of the sample door.cfg names a directory with
// no drop file.
TEST(ReadmeExamples, NodeDirectoryOrDropFileOnTheCommandLine) {
  for (const char* example : {"node-dir-door", "node-file-door"}) {
    SCOPED_TRACE(example);
    const std::vector<std::string> lines = ExampleLines(example);
    ASSERT_FALSE(lines.empty());
    Command command;
    ASSERT_TRUE(ParseCommand(lines[0], command));
    std::string path;
    for (const auto& arg : command.args)
      if (arg.rfind("/D:", 0) == 0) path = arg.substr(3);
    ASSERT_FALSE(path.empty()) << lines[0];
    ASSERT_NE(path, ExampleLines("door-cfg")[1]) << "the node is not the one of line 2";
    const bool namesTheFile = path.size() > 9 && path.substr(path.size() - 9) == "/DOOR.SYS";
    ExampleCall call;
    ASSERT_NO_FATAL_FAILURE(call.Start(example, CallerLine::kStdio, "door-cfg", namesTheFile ? path : path + "/DOOR.SYS"));
    ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
    ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  }
}

// An IRQ override on the command line and the same IRQ for the line: the
// caller's keys arrive.
TEST(ReadmeExamples, IrqOverrideWithTheLineOnThatIrq) {
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start("irq-door", CallerLine::kSocketPair, "door-cfg"));
  const std::string value = call.Env("QUILLORY_COM1");
  const size_t comma = value.find(",irq=");
  ASSERT_NE(comma, std::string::npos) << value;
  EXPECT_EQ(value.substr(0, comma), "fd:3") << "the harness hands the socket over as descriptor 3";
  ASSERT_EQ(call.command.args.size(), 2u);
  EXPECT_EQ(call.command.args[1], value.substr(comma + 5)) << "the same IRQ on both";
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
}

// The entries for a BBS that runs its doors on a pty, started as such a
// BBS starts them (the pty the door's standard input, output, error and
// controlling terminal), with DOOR.SYS and with DOOR32.SYS of comm type 0:
// the caller on the pty gets the menu and the goodbye and nothing of the
// sysop's screen, and the caller's Alt-D and F9 reach no hot key.
TEST(ReadmeExamples, DoorEntriesForABbsThatRunsItsDoorsOnAPty) {
  struct Entry {
    const char* example;
    const char* config;
    const char* dropExample;
    const char* dropName;
  };
  for (const Entry& entry : {Entry{"pty-door", "door-cfg", "door-sys", "DOOR.SYS"},
                             Entry{"door32-local-door", "door32-cfg", "door32-sys", "DOOR32.SYS"}}) {
    SCOPED_TRACE(entry.example);
    ExampleCall call;
    call.dropExample = entry.dropExample;
    call.dropName = entry.dropName;
    const std::vector<std::string> lines = ExampleLines(entry.example);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(ParseCommand(lines[0], call.command));
    ASSERT_EQ(call.command.directory, kDoorDir);
    ASSERT_EQ(call.command.program, kProgram);
    EXPECT_EQ(call.Env("QUILLORY_COM1"), "stdio");
    ASSERT_NO_FATAL_FAILURE(call.WriteFiles(entry.config));
    if (std::string(entry.dropName) == "DOOR32.SYS") {
      // The BBS writes comm type 0 for its remote caller.
      std::vector<std::string> drop = ExampleLines(entry.dropExample);
      drop[0] = "0";
      call.dir.Write(Moved(call.dir, ExampleLines(entry.config)[1]).substr(call.dir.path().size() + 1) + "/DOOR32.SYS",
                     Joined(drop));
    }
    std::vector<std::string> args;
    for (const auto& arg : call.command.args) args.push_back(MovedWord(call.dir, arg));
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& [name, value] : call.command.env) env.emplace_back(name, MovedWord(call.dir, value));
    env.emplace_back("COMSPEC", "/bin/false");
    harness::PtyBbs bbs(call.dir.path(), {{args, env, -1}}, harness::ScreenKind::kCaller, kClock);
    const pid_t door = bbs.StartNext();
    ASSERT_TRUE(bbs.WaitUntil([&] { return bbs.screen().Shows(25, 11, kSelection); })) << bbs.screen().Dump();
    bbs.Type(keys::kAltD);
    bbs.Type(keys::kF9);
    bbs.WaitUntil([] { return false; }, 1000);
    EXPECT_FALSE(bbs.Exited(door));
    EXPECT_FALSE(bbs.screen().Contains("dropped")) << bbs.screen().Dump();
    bbs.Type("Q");
    ASSERT_TRUE(bbs.WaitUntil([&] { return bbs.Exited(door); })) << bbs.screen().Dump();
    EXPECT_EQ(bbs.ExitCode(door), 0);
    EXPECT_TRUE(bbs.screen().Contains(kGoodbye)) << bbs.screen().Dump();
    EXPECT_EQ(bbs.output().find("Time Left"), std::string::npos) << Printable(bbs.output());
  }
}

// The DOOR32.SYS entry for a BBS that appends the node number and the
// handle: the nodes whose number would be no usable IRQ (2, the cascade;
// 16, none at all) are served all the same.
TEST(ReadmeExamples, Door32EntryForABbsThatAppendsNodeAndHandle) {
  for (const char* node : {"2", "16"}) {
    SCOPED_TRACE(node);
    ExampleCall call;
    call.dropExample = "door32-sys";
    call.dropName = "DOOR32.SYS";
    call.lineByHandle = true;
    call.appended = {node, "3"};
    ASSERT_NO_FATAL_FAILURE(call.Start("door32-appended-door", CallerLine::kSocketPair, "door32-cfg"));
    ASSERT_TRUE(call.door->WaitCaller(25, 11, kSelection)) << call.door->Describe();
    ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  }
}

// The BBS's entry for UTF-8 callers: the caller gets the start-up
// display's square as its UTF-8 glyph, never the CP437 byte, and "é" typed
// in UTF-8 lands in wish.1 as CP437's é.
TEST(ReadmeExamples, Utf8CallerOnTheBbsSocket) {
  ExampleCall call;
  call.callerUtf8 = true;
  ASSERT_NO_FATAL_FAILURE(call.Start("utf8-door", CallerLine::kSocketPair, "door-cfg"));
  EXPECT_EQ(call.Env("QUILLORY_COM1"), "fd:3,utf8");
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  const std::string& bytes = call.door->callerBytes();
  EXPECT_NE(bytes.find("\u25A0 "), std::string::npos) << Printable(bytes);
  EXPECT_EQ(bytes.find('\xFE'), std::string::npos) << Printable(bytes);
  call.door->CallerTypes("A");
  ASSERT_TRUE(call.door->WaitCallerContains("Quillory Full Screen Editor v1.2")) << call.door->Describe();
  call.door->CallerTypes("caf\xC3\xA9\r\r");
  ASSERT_TRUE(call.door->WaitUntil([&] {
    return call.door->caller().Shows(25, 11, kSelection) && call.dir.Read("wish.1").size() > 0;
  })) << call.door->Describe();
  const std::string name = ExampleLines("door-sys")[9];
  EXPECT_EQ(Printable(call.dir.Read("wish.1")),
            Printable(name + " Reqested the Following on: 03/07/1995\r\ncaf\x82\r\n\r\n"));
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
}

// A serial port (a pty in its place) at the rate locked on line 5; the
// line is not hung up at the end.
TEST(ReadmeExamples, SerialDoorAtTheLockedRate) {
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start("serial-door", CallerLine::kPty, "serial-cfg"));
  EXPECT_EQ(call.Env("QUILLORY_COM1").rfind("/dev/tty", 0), 0u) << call.Env("QUILLORY_COM1");
  harness::BbsTtyHold bbs;
  ASSERT_EQ(bbs.Take(call.door->pid()), "");
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  const std::string locked = ExampleLines("serial-cfg")[4];
  ASSERT_EQ(locked, "38400");
  termios line{};
  ASSERT_EQ(tcgetattr(bbs.fd(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), B38400);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  EXPECT_TRUE(harness::TtyLineNotHungUp(*call.door, bbs));
}

// listen: and the telnet command on the same port; the harness's telnet
// client is the caller, on a port it found free.
TEST(ReadmeExamples, TryItWithTelnet) {
  const std::vector<std::string> lines = ExampleLines("try-listen");
  ASSERT_EQ(lines.size(), 2u);
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start("try-listen", CallerLine::kListen, "door-cfg"));
  const std::string value = call.Env("QUILLORY_COM1");
  ASSERT_EQ(value.rfind("listen:", 0), 0u) << value;
  const std::string port = value.substr(7);
  ASSERT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << "a port on loopback: " << value;
  EXPECT_EQ(lines[1], "telnet localhost " + port);
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
}

// A DOS path on line 2 with drive C mapped; the drop file in lower case.
TEST(ReadmeExamples, DosPathWithAMappedDrive) {
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(
      call.Start("dos-path-door", CallerLine::kStdio, "dos-path-cfg", "/srv/bbs/node1/door.sys"));
  EXPECT_EQ(call.Env("QUILLORY_DRIVE_C"), "/srv/bbs");
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
}

// The local log-on example: a name typed on the sysop's terminal, then the
// menu.
std::unique_ptr<ExampleCall> LocalLogon(std::vector<std::pair<std::string, std::string>> extraEnv = {}) {
  auto call = std::make_unique<ExampleCall>();
  const std::vector<std::string> lines = ExampleLines("local-logon");
  if (lines.empty()) return call;
  EXPECT_TRUE(ParseCommand(lines[0], call->command));
  EXPECT_EQ(call->command.directory, kDoorDir);
  EXPECT_EQ(call->command.program, kProgram);
  if (call->command.args.empty()) return call;
  const std::string config = MovedWord(call->dir, call->command.args[0]);
  std::ofstream(config[0] == '/' ? config : call->dir.Path(config), std::ios::binary)
      << Joined(ExampleLines("door-cfg"));
  DoorSetup setup;
  setup.fakeTime = kClock;
  for (const auto& arg : call->command.args) setup.args.push_back(MovedWord(call->dir, arg));
  setup.env = std::move(extraEnv);
  for (const auto& [name, value] : call->command.env) {
    setup.env.emplace_back(name, MovedWord(call->dir, value));
  }
  call->door = std::make_unique<DoorRun>(call->dir, setup);
  EXPECT_TRUE(harness::session::AnswerNamePrompt(*call->door, "SYSOP JOE\r"));
  EXPECT_TRUE(call->door->WaitSysop(25, 11, kSelection)) << call->door->Describe();
  return call;
}

// The sample configuration that `cmake --install` puts beside the README
// is the README's own.
TEST(ReadmeExamples, TheInstalledSampleIsTheReadmesDoorCfg) {
  std::string sample;
  for (const std::string& line : ExampleLines("door-cfg")) sample += line + "\n";
  EXPECT_EQ(ReadFile(std::string(QUILLORY_SOURCE_DIR) + "/doc/door.cfg"), sample);
}

// `quillory wishes`, and with --json, on the wish.1 the door writes for the
// example's entry (CP437, CR LF): the output shown, line for line.
TEST(ReadmeExamples, WishesAsTextAndAsJson) {
  ScratchDir dir;
  const std::vector<std::string> text = ExampleLines("wishes");
  ASSERT_GE(text.size(), 3u);
  std::string file;
  for (size_t i = 1; i < text.size(); ++i) {
    std::string line = text[i];
    for (size_t at; (at = line.find("\u00E9")) != std::string::npos;) line.replace(at, 2, "\x82");  // é
    file += line + "\r\n";
  }
  // The header as the door writes it on the README's date.
  const std::string header = " Reqested the Following on: 03/07/1995";
  ASSERT_GT(text[1].size(), header.size());
  ASSERT_EQ(text[1].substr(text[1].size() - header.size()), header);
  dir.Write("wish.1", file);
  for (const char* example : {"wishes", "wishes-json"}) {
    SCOPED_TRACE(example);
    const std::vector<std::string> lines = ExampleLines(example);
    ASSERT_FALSE(lines.empty());
    Command command;
    ASSERT_TRUE(ParseCommand(lines[0], command));
    EXPECT_EQ(command.directory, kDoorDir);
    EXPECT_EQ(command.program, kProgram);
    DoorSetup setup;
    setup.args = command.args;
    setup.console = harness::Console::kHeadless;
    DoorRun run(dir, setup);
    ASSERT_TRUE(run.WaitExit()) << run.Describe();
    EXPECT_EQ(run.exitCode(), 0) << run.stderrBytes();
    EXPECT_EQ(SplitLines(run.stdoutBytes()), std::vector<std::string>(lines.begin() + 1, lines.end()));
  }
  EXPECT_EQ(dir.Read("wish.1"), file);
}

TEST(ReadmeExamples, LocalLogon) {
  auto call = LocalLogon();
  ASSERT_TRUE(call->door);
  EXPECT_TRUE(call->door->sysop().Shows(2, 24, "SYSOP JOE ")) << call->door->Describe();
  EXPECT_TRUE(call->door->sysop().Shows(52, 25, "(LOCAL)")) << call->door->Describe();
  call->door->TypeLocal("Q");
  ASSERT_TRUE(call->door->WaitExit()) << call->door->Describe();
  EXPECT_EQ(call->door->exitCode(), 0);
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(*call->door));
}

// Each hot key of the README's table does what its row says.
TEST(ReadmeExamples, HotKeys) {
  std::set<std::string> listed;
  for (const auto& row : ExampleRows("hot-keys")) {
    if (!row.empty()) listed.insert(row[0]);
  }
  EXPECT_EQ(listed, (std::set<std::string>{"F6", "F7", "F9", "F10", "Alt-D", "Home"}));

  auto call = LocalLogon({{"COMSPEC", "/bin/sh"}, {"PS1", "sysop$ "}});
  ASSERT_TRUE(call->door);
  DoorRun& door = *call->door;
  // The minutes allowed: time on plus time left (whatever minute it is).
  auto allowed = [&door] {
    if (!door.sysop().Shows(66, 24, "Time On  : ") || !door.sysop().Shows(66, 25, "Time Left :")) return -1000;
    return std::atoi(door.sysop().Text(77, 24, 3).c_str()) + std::atoi(door.sysop().Text(77, 25, 3).c_str());
  };
  ASSERT_TRUE(door.WaitUntil([&] { return allowed() == 60; })) << door.Describe();
  door.TypeLocal(keys::kF6);
  EXPECT_TRUE(door.WaitUntil([&] { return allowed() == 55; })) << door.Describe();
  door.TypeLocal(keys::kF7);
  EXPECT_TRUE(door.WaitUntil([&] { return allowed() == 60; })) << door.Describe();
  door.TypeLocal(keys::kHome);
  EXPECT_TRUE(door.WaitSysop(2, 24, "[F6] Take 5 Minutes")) << door.Describe();
  EXPECT_TRUE(door.sysop().Shows(30, 25, "[F10] Chat Mode")) << door.Describe();
  door.TypeLocal(keys::kHome);
  EXPECT_TRUE(door.WaitSysop(2, 24, "SYSOP JOE ")) << door.Describe();

  door.TypeLocal(keys::kF10);
  EXPECT_TRUE(door.WaitSysop(34, 11, " Chat Mode ")) << door.Describe();
  door.TypeLocal("\x1b");
  EXPECT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();

  // Alt-D: the shell of COMSPEC, in the door's directory; exit comes back.
  door.TypeLocal(keys::kAltD);
  EXPECT_TRUE(door.WaitSysopContains("sysop$ ")) << door.Describe();
  door.TypeLocal("pwd > shell-was-here\rexit\r");
  EXPECT_TRUE(door.WaitUntil([&] {
    return !call->dir.Read("shell-was-here").empty() && !door.sysop().Contains("sysop$ ") &&
           door.sysop().Shows(25, 11, kSelection);
  })) << door.Describe();
  char real[4096];
  ASSERT_NE(realpath(call->dir.path().c_str(), real), nullptr);
  EXPECT_EQ(call->dir.Read("shell-was-here"), std::string(real) + "\n");

  door.TypeLocal(keys::kF9);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
}

// Each row of the README's exit-code table, brought about.
TEST(ReadmeExamples, ExitCodes) {
  std::set<std::string> listed;
  for (const auto& row : ExampleRows("exit-codes")) {
    if (!row.empty()) listed.insert(row[0]);
  }
  EXPECT_EQ(listed, (std::set<std::string>{"0", "255", "5", "101"}));

  {  // 0: Q at the menu.
    auto call = LocalLogon();
    ASSERT_TRUE(call->door);
    call->door->TypeLocal("Q");
    ASSERT_TRUE(call->door->WaitExit()) << call->door->Describe();
    EXPECT_EQ(call->door->exitCode(), 0);
  }
  {  // 255: Ctrl-C on the sysop's terminal.
    auto call = LocalLogon();
    ASSERT_TRUE(call->door);
    call->door->TypeLocal("\x03");
    ASSERT_TRUE(call->door->WaitExit()) << call->door->Describe();
    EXPECT_EQ(call->door->exitCode(), 255);
    EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(*call->door));
  }
  {  // 5: a read-only wish.1 when a wish list is added.
    auto call = LocalLogon();
    ASSERT_TRUE(call->door);
    call->dir.Write("wish.1", "");
    chmod(call->dir.Path("wish.1").c_str(), 0444);
    call->door->TypeLocal("A");
    ASSERT_TRUE(call->door->WaitExit()) << call->door->Describe();
    EXPECT_EQ(call->door->exitCode(), 5) << call->door->Describe();
  }
  {  // 101: the disk full while wish.1 grows (a file-size limit of 10 bytes).
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    auto call = LocalLogon();
    sigaction(SIGXFSZ, &saved, nullptr);
    ASSERT_TRUE(call->door);
    rlimit limit{10, 10};
    ASSERT_EQ(prlimit(call->door->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    call->door->TypeLocal("A");
    call->door->TypeLocal("a wish\r\r");
    ASSERT_TRUE(call->door->WaitExit()) << call->door->Describe();
    EXPECT_EQ(call->door->exitCode(), 101) << call->door->Describe();
  }
}

// A door with no terminal on the socket example: `quillory who` prints the
// README's heading and the caller's row as shown (the process id apart),
// and `quillory attach 1` shows the caller's status line and detaches with
// Ctrl-].
TEST(ReadmeExamples, WhoAndAttachOnADoorWithoutATerminal) {
  ExampleCall call;
  call.console = harness::Console::kHeadless;
  const std::string runtime = call.dir.Path("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  call.extraEnv = {{"XDG_RUNTIME_DIR", runtime}};
  ASSERT_NO_FATAL_FAILURE(call.Start("socket-door", CallerLine::kSocketPair, "door-cfg"));
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  call.door->Settle(200);

  auto run = [&](const std::string& example, const std::string& keys, std::vector<std::string>& shown) {
    const std::vector<std::string> lines = ExampleLines(example);
    ASSERT_FALSE(lines.empty());
    Command command;
    ASSERT_TRUE(ParseCommand(lines[0], command));
    ASSERT_EQ(command.program, kProgram) << lines[0];
    harness::PtyProcess sysop(command.args, call.extraEnv, call.dir.path());
    bool typed = keys.empty();
    for (int i = 0; i < 4000 && !sysop.exited(); ++i) {
      call.door->Pump(2);
      sysop.Pump(2);
      if (!typed && sysop.screen().Row(24).find("JANE CALLER") != std::string::npos) {
        sysop.Type(keys);
        typed = true;
      }
    }
    ASSERT_TRUE(sysop.exited()) << sysop.screen().Dump();
    EXPECT_EQ(sysop.exitCode(), 0);
    EXPECT_TRUE(typed) << "the status line never showed: " << sysop.screen().Dump();
    shown.clear();
    for (const std::string& line : SplitLines(sysop.output())) {
      shown.push_back(line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1));
    }
  };

  std::vector<std::string> shown;
  ASSERT_NO_FATAL_FAILURE(run("who", "", shown));
  const std::vector<std::string> lines = ExampleLines("who");
  ASSERT_EQ(lines.size(), 3u);
  const std::string pid = std::to_string(call.door->pid());
  const std::vector<std::string> expected = {lines[1], lines[2].substr(0, lines[2].rfind(' ') + 1) + pid};
  EXPECT_EQ(shown, expected);

  ASSERT_NO_FATAL_FAILURE(run("attach", "\x1d", shown));
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("quillory: detached from node 1; the door goes on."), std::string::npos)
      << ::testing::PrintToString(shown);
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
}

// The files of the README's caller straight from inetd or systemd: guest.cfg
// (the sample door.cfg with the guest directory on line 2) and the
// README's DOOR.SYS in that directory.
void WriteGuestFiles(const ScratchDir& dir) {
  std::vector<std::string> config = ExampleLines("door-cfg");
  ASSERT_GE(config.size(), 5u);
  config[1] = Moved(dir, kDoorDir + "/guest");
  dir.Write("guest.cfg", Joined(config));
  dir.Write("guest/DOOR.SYS", Joined(ExampleLines("door-sys")));
}

// The caller's telnet client reaches the menu of a door that negotiated
// first, types I without Enter (character mode) and then Q; the call's two
// lines are in quillory.log, ended by Q with exit code 0.
void CallTheGuestDoor(DoorRun& door, const ScratchDir& dir) {
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  EXPECT_EQ(door.callerRawBytes().substr(0, 3), "\xFF\xFB\x01") << Printable(door.callerRawBytes());
  const size_t mark = door.callerBytes().size();
  door.CallerTypes("I");
  ASSERT_TRUE(door.WaitCallerBytes(harness::texts::kContinueBytes, mark)) << door.Describe();
  door.CallerTypes(" ");
  ASSERT_TRUE(door.WaitCallerBytes(harness::texts::kSelectionBytes, mark)) << door.Describe();
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitUntil([&] { return dir.Read("quillory.log").find("\tend\t") != std::string::npos; }))
      << door.Describe() << dir.Read("quillory.log");
  const std::string log = dir.Read("quillory.log");
  EXPECT_NE(log.find("\tstdio,telnet-server\t127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("\tquit\t0\t" + ExampleLines("door-sys")[9] + "\n"), std::string::npos) << log;
}

// The inetd line, run as inetd runs it (the service's program with its
// arguments, the caller's socket as standard input and output) by socat
// for one caller on a free port.
TEST(ReadmeExamples, InetdLine) {
  const std::vector<std::string> lines = ExampleLines("inetd-conf");
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream in(lines[0]);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  ASSERT_GE(words.size(), 7u) << lines[0];
  EXPECT_EQ(words[0], "2323");
  EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.begin() + 4),
            (std::vector<std::string>{"stream", "tcp", "nowait"}));
  const std::string server = words[5];
  EXPECT_EQ(access(server.c_str(), X_OK), 0) << server;
  // The program's arguments after its own name, moved; "," escaped for socat.
  ScratchDir dir;
  std::string command;
  for (size_t i = 7; i < words.size(); ++i) {
    std::string word = words[i] == kProgram ? std::string("{DOOR}") : MovedWord(dir, words[i]);
    for (size_t at = 0; (at = word.find(',', at)) != std::string::npos; at += 2) word.insert(at, "\\");
    command += " " + word;
  }
  ASSERT_NO_FATAL_FAILURE(WriteGuestFiles(dir));
  DoorSetup setup;
  setup.line = CallerLine::kListen;
  setup.telnet = 1;
  setup.console = harness::Console::kHeadless;
  setup.fakeTime = kClock;
  setup.launcher = {"/usr/bin/socat", "TCP-LISTEN:{PORT},bind=127.0.0.1,reuseaddr",
                    "EXEC:" + server + command + ",nofork"};
  DoorRun door(dir, setup);
  ASSERT_NO_FATAL_FAILURE(CallTheGuestDoor(door, dir));
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

// The systemd socket and service, run as systemd runs them for a caller
// (Accept=yes, the socket as standard input and output, the service's
// directory and environment) by systemd-socket-activate --inetd.
TEST(ReadmeExamples, SystemdSocketAndService) {
  std::map<std::string, std::string> socket, service;
  for (auto [example, into] : {std::pair{"systemd-socket", &socket}, std::pair{"systemd-service", &service}}) {
    for (const std::string& line : ExampleLines(example)) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) (*into)[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  EXPECT_EQ(socket["ListenStream"], "2323");
  EXPECT_EQ(socket["Accept"], "yes");
  EXPECT_EQ(service["WorkingDirectory"], kDoorDir);
  EXPECT_EQ(service["StandardInput"], "socket");
  EXPECT_EQ(service["StandardOutput"], "socket");
  EXPECT_EQ(service["StandardError"], "journal");
  const std::string environment = service["Environment"];
  ASSERT_EQ(environment.rfind("QUILLORY_COM1=", 0), 0u) << environment;
  std::istringstream in(service["ExecStart"]);
  std::vector<std::string> exec;
  for (std::string word; in >> word;) exec.push_back(word);
  ASSERT_GE(exec.size(), 2u);
  EXPECT_EQ(exec[0], kProgram);

  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteGuestFiles(dir));
  DoorSetup setup;
  setup.line = CallerLine::kListen;
  setup.telnet = 1;
  setup.console = harness::Console::kHeadless;
  setup.fakeTime = kClock;
  // The door runs in the directory of the harness's run: the scratch
  // directory, which stands for the service's WorkingDirectory.
  setup.launcher = {"/usr/bin/systemd-socket-activate", "--listen=127.0.0.1:{PORT}", "--accept", "--inetd",
                    "--setenv=" + environment, "{DOOR}"};
  for (size_t i = 1; i < exec.size(); ++i) setup.launcher.push_back(MovedWord(dir, exec[i]));
  DoorRun door(dir, setup);
  ASSERT_NO_FATAL_FAILURE(CallTheGuestDoor(door, dir));
  // systemd-socket-activate waits for the next caller; the door has ended.
  door.SendSignal(SIGTERM);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
}

// The log's table: its fields in the order a call writes them.
TEST(ReadmeExamples, CallLogFields) {
  std::vector<std::string> fields;
  for (const auto& row : ExampleRows("call-log")) {
    if (!row.empty()) fields.push_back(row[0]);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"time", "event", "node", "process", "line", "peer", "how", "exit",
                                              "caller"}));
  ExampleCall call;
  ASSERT_NO_FATAL_FAILURE(call.Start("stdio-door", CallerLine::kStdio, "door-cfg"));
  ASSERT_NO_FATAL_FAILURE(call.ExpectCallerAtMenu());
  ASSERT_NO_FATAL_FAILURE(call.QuitFromTheCaller());
  const std::vector<std::string> lines = SplitLines(call.dir.Read("quillory.log"));
  ASSERT_EQ(lines.size(), 2u) << call.dir.Read("quillory.log");
  const std::string pid = std::to_string(call.door->pid());
  const std::string name = ExampleLines("door-sys")[9];
  const std::string node = ExampleLines("door-sys")[3];
  const std::vector<std::string> expected[] = {
      {"start", node, pid, "stdio", "-", "-", "-", name},
      {"end", node, pid, "stdio", "-", "quit", "0", name},
  };
  for (size_t i = 0; i < 2; ++i) {
    std::vector<std::string> values;
    std::istringstream in(lines[i]);
    for (std::string value; std::getline(in, value, '\t');) values.push_back(value);
    ASSERT_EQ(values.size(), fields.size()) << lines[i];
    EXPECT_EQ(std::vector<std::string>(values.begin() + 1, values.end()), expected[i]) << lines[i];
  }
}

}  // namespace
