// The sysop's commands that start no door: the usage text and the version
// on standard output, and `quillory wishes`, the wish lists of wish.1 as
// UTF-8 text and as JSON, after real calls, with wish.1 left as it was, and
// a message that names a file that cannot be read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

#ifndef QUILLORY_VERSION
#error "QUILLORY_VERSION is the version the build gives the program"
#endif

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::DropCaller;
using harness::Printable;
using harness::ScratchDir;
using harness::texts::kRuler;
using harness::texts::kSelection;

struct Result {
  int code;
  std::string out, err;
};

// The program with `args` in `dir`, without a terminal: its exit code,
// standard output and standard error.
Result Quillory(const ScratchDir& dir, const std::vector<std::string>& args) {
  DoorSetup setup;
  setup.args = args;
  setup.console = Console::kHeadless;
  DoorRun run(dir, setup);
  EXPECT_TRUE(run.WaitExit()) << run.Describe();
  return {run.exitCode(), run.stdoutBytes(), run.stderrBytes()};
}

TEST(SysopTools, HelpNamesTheCommandLineTheCommandsAndTheLines) {
  ScratchDir dir;
  const Result help = Quillory(dir, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: quillory CONFIG [/L | IRQ] [/D:PATH]\n", 0), 0u) << help.out;
  for (const char* part : {"quillory who", "quillory attach [NODE | --pid PROCESS]", "quillory wishes [--json] [FILE]",
                           "  /L ", "  IRQ ", "  /D:PATH ", "QUILLORY_COMn=stdio", "QUILLORY_COMn=fd:N",
                           "QUILLORY_COMn=/dev/ttyS1", "QUILLORY_COMn=tcp:HOST:PORT", "QUILLORY_COMn=listen:[ADDR:]PORT",
                           ",utf8", ",irq=N", "QUILLORY_DRIVE_C"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
  }
  const Result h = Quillory(dir, {"-h"});
  EXPECT_EQ(h.code, 0);
  EXPECT_EQ(h.out, help.out);
  // Written for a terminal of 80 columns.
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
  }
}

TEST(SysopTools, VersionIsTheBuildsOnTheFirstLine) {
  ScratchDir dir;
  const Result version = Quillory(dir, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, std::string("quillory ") + QUILLORY_VERSION + "\n");
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quillory [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// A configuration file whose name looks like one of these is still a
// configuration file when written with a path; and after the name, the
// words mean what they always did (here: no number, so the standard IRQ).
TEST(SysopTools, AConfigurationArgumentIsStillAFileName) {
  ScratchDir dir;
  const Result withPath = Quillory(dir, {"./--help"});
  EXPECT_EQ(withPath.code, 0);
  EXPECT_NE(withPath.err.find("ERROR: Unable to open file './--help'!"), std::string::npos) << withPath.err;
  EXPECT_EQ(withPath.out, "");
  const Result after = Quillory(dir, {"nosuch.cfg", "--version"});
  EXPECT_NE(after.err.find("ERROR: Unable to open file 'nosuch.cfg'!"), std::string::npos) << after.err;
  EXPECT_EQ(after.out.find("quillory "), std::string::npos) << after.out;
}

const std::string kClock = "@1995-03-07 10:00:00 x10";

// One caller through DOOR.SYS on a socket: A, the lines typed, then Q.
void CallAndAddAWishList(const ScratchDir& dir, const DropCaller& caller, const std::vector<std::string>& lines) {
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  auto door = harness::session::StartDoorSysCall(dir, setup, caller);
  ASSERT_TRUE(harness::session::WaitForMenu(*door));
  door->CallerTypes("A");
  ASSERT_TRUE(door->WaitCallerContains(kRuler)) << door->Describe();
  size_t from = 0;
  // Each line is taken when its echo and line end come back; the entry
  // reaches wish.1 whole when the empty line ends it.
  const size_t before = dir.Read("wish.1").size();
  for (const std::string& line : lines) {
    from = door->callerBytes().size();
    door->CallerTypes(line + "\r");
    ASSERT_TRUE(door->WaitCallerBytes(harness::LineTaken(line), from)) << door->Describe();
  }
  ASSERT_TRUE(door->WaitUntil([&] { return dir.Read("wish.1").size() > before; })) << door->Describe();
  ASSERT_TRUE(harness::session::WaitForMenu(*door, from));
  door->CallerTypes("Q");
  ASSERT_TRUE(door->WaitExit()) << door->Describe();
  EXPECT_EQ(door->exitCode(), 0);
}

TEST(SysopTools, WishesAfterTwoCallsAsTextAndAsJson) {
  ScratchDir dir;
  DropCaller first;
  first.name = "JANE CALLER";
  CallAndAddAWishList(dir, first, {"Doom shareware \"1.9\"", "a \\ back\x82lash", ""});
  DropCaller second;
  second.name = "J\x9ARGEN";  // CP437: Ü
  second.node = "2";
  CallAndAddAWishList(dir, second, {"caf\x82 \xAB\xAC", ""});
  const std::string file = dir.Read("wish.1");
  ASSERT_EQ(Printable(file), Printable("JANE CALLER Reqested the Following on: 03/07/1995\r\n"
                                       "Doom shareware \"1.9\"\r\na \\ back\x82lash\r\n\r\n"
                                       "J\x9ARGEN Reqested the Following on: 03/07/1995\r\ncaf\x82 \xAB\xAC\r\n\r\n"));

  const Result text = Quillory(dir, {"wishes"});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out,
            "JANE CALLER Reqested the Following on: 03/07/1995\n"
            "Doom shareware \"1.9\"\na \\ back\u00E9lash\n\n"
            "J\u00DCRGEN Reqested the Following on: 03/07/1995\ncaf\u00E9 \u00BD\u00BC\n\n");

  const Result json = Quillory(dir, {"wishes", "--json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"name\": \"JANE CALLER\", \"date\": \"1995-03-07\", \"lines\": [\"Doom shareware \\\"1.9\\\"\", "
            "\"a \\\\ back\u00E9lash\"]},\n"
            "  {\"name\": \"J\u00DCRGEN\", \"date\": \"1995-03-07\", \"lines\": [\"caf\u00E9 \u00BD\u00BC\"]}\n"
            "]\n");
  // Named explicitly, the same file gives the same; and wish.1 is as it was.
  EXPECT_EQ(Quillory(dir, {"wishes", "--json", dir.Path("wish.1")}).out, json.out);
  EXPECT_EQ(dir.Read("wish.1"), file);
}

// The door's own lookup: a WISH.1 copied from a DOS machine is the door's
// wish.1, and so the sysop's.
TEST(SysopTools, WishesFindsTheFileInAnyCase) {
  ScratchDir dir;
  dir.Write("WISH.1", "OLD CALLER Reqested the Following on: 12/31/1994\r\nold wish\r\n");
  const Result json = Quillory(dir, {"wishes", "--json"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "[\n  {\"name\": \"OLD CALLER\", \"date\": \"1994-12-31\", \"lines\": [\"old wish\"]}\n]\n");
}

struct Unreadable {
  const char* name;
  std::vector<std::string> args;  // "@" is the scratch directory
  std::string message;            // on standard error, "@" expanded
};

TEST(SysopTools, WishesNamesTheFileItCannotRead) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("adir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  const Unreadable cases[] = {
      {"NoWish1", {"wishes"}, "quillory: cannot read wish.1 in @: No such file or directory\n"},
      {"NoWish1Json", {"wishes", "--json"}, "quillory: cannot read wish.1 in @: No such file or directory\n"},
      {"NoSuchFile", {"wishes", "nosuch.1"}, "quillory: cannot read nosuch.1: No such file or directory\n"},
      {"ADirectory", {"wishes", "adir"}, "quillory: cannot read adir: Is a directory\n"},
      {"AFifoNeverBlocks", {"wishes", "--json", "fifo"}, "quillory: cannot read fifo: not a regular file\n"},
      {"AnUnknownOption", {"wishes", "--text"}, "quillory: usage: quillory wishes [--json] [FILE]\n"},
      {"TwoFiles", {"wishes", "a", "b"}, "quillory: usage: quillory wishes [--json] [FILE]\n"},
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = c.message;
    if (size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, dir.path());
    const Result result = Quillory(dir, c.args);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
  }
}

}  // namespace
