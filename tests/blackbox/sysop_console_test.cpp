// The sysop's side of start-up and of the call on each kind of console:
// headless (messages on standard error), and terminals of 80 x 25, 80 x 24
// (most emulators' default) and 132 x 43, plus one narrower than 80.
//   - A remote call whose port has no line, or whose line cannot be
//     opened, ends at once with one message naming the variable and its
//     value, exit code 0, nothing shown before it.
//   - Headless, every local message is a UTF-8 text line.
//   - A terminal of fewer than 25 rows shows the status rows whole and cuts
//     the top of the window; fewer than 80 columns cut the right side;
//     larger terminals show the screen as 80 x 25 does; a resize repaints.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::texts::kSelection;

const std::string kClock = "@1995-03-07 10:00:00 x5";

// A sysop's console: headless, or a terminal of a size.
struct ConsoleCase {
  const char* name;
  Console console;
  int columns;
  int rows;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

const ConsoleCase kConsoles[] = {
    {"Headless", Console::kHeadless, 80, 25},
    {"Terminal80x25", Console::kPty, 80, 25},
    {"Terminal80x24", Console::kPty, 80, 24},
    {"Terminal132x43", Console::kPty, 132, 43},
};

DoorSetup SetupOn(const ConsoleCase& c) {
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.console = c.console;
  setup.sysopColumns = c.columns;
  setup.sysopRows = c.rows;
  return setup;
}

// How many rows of the sysop's screen hold exactly `text`.
int RowsHolding(const harness::VirtualScreen& screen, const std::string& text) {
  int found = 0;
  for (int row = 1; row <= screen.rows(); ++row) found += screen.TrimmedRow(row) == text ? 1 : 0;
  return found;
}

// A loopback port with a listener on it, so that a listen: line on it
// cannot be had.
class BusyPort {
 public:
  BusyPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~BusyPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// ---------------------------------------------------------------------------
// A remote call with no line
// ---------------------------------------------------------------------------

struct NoLineCase {
  const char* name;
  std::string portLine;  // DOOR.SYS line 1
  std::string variable;  // the variable the message names
  std::string value;     // its value; empty leaves it unset ("@" the busy port)
  std::vector<std::string> message;  // the lines of the message
};

void PrintTo(const NoLineCase& c, std::ostream* os) { *os << c.name; }

const std::string kSetIt = "Set it to a tty path, stdio, fd:N, tcp:HOST:PORT or listen:[ADDR:]PORT.";

const NoLineCase kNoLines[] = {
    {"Unset", "COM1:", "QUILLORY_COM1", "", {"COM1 has no line: QUILLORY_COM1 is not set.", kSetIt}},
    {"Com2Unset", "COM2:", "QUILLORY_COM2", "", {"COM2 has no line: QUILLORY_COM2 is not set.", kSetIt}},
    {"AddressInUse", "COM1:", "QUILLORY_COM1", "listen:127.0.0.1:@",
     {"COM1 has no line: QUILLORY_COM1=listen:127.0.0.1:@ cannot be opened:",
      "cannot listen on 127.0.0.1:@: Address already in use."}},
    {"NoSuchDevice", "COM1:", "QUILLORY_COM1", "/dev/quillory-no-such-tty",
     {"COM1 has no line: QUILLORY_COM1=/dev/quillory-no-such-tty cannot be opened:",
      "cannot open /dev/quillory-no-such-tty: No such file or directory."}},
    {"UnknownOption", "COM1:", "QUILLORY_COM1", "stdio,fast",
     {"COM1 has no line: QUILLORY_COM1=stdio,fast cannot be opened:", "unknown option \"fast\"."}},
};

class NoLine : public ::testing::TestWithParam<std::tuple<NoLineCase, ConsoleCase>> {};

std::string WithPort(std::string text, int port) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, std::to_string(port));
  return text;
}

TEST_P(NoLine, EndsInStartUpWithOneMessage) {
  const auto& [c, console] = GetParam();
  BusyPort busy;
  ASSERT_NE(busy.port(), 0);
  ScratchDir dir;
  harness::DropCaller caller;
  caller.portLine = c.portLine;
  harness::WriteDoorSysCall(dir, caller);
  DoorSetup setup = SetupOn(console);
  if (!c.value.empty()) setup.env.emplace_back(c.variable, WithPort(c.value, busy.port()));
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);

  std::vector<std::string> message;
  for (const std::string& line : c.message) message.push_back(WithPort(line, busy.port()));
  if (console.console == Console::kHeadless) {
    // The message alone, once, as text lines; nothing on standard output.
    std::string expected;
    for (const std::string& line : message) expected += line + "\n";
    EXPECT_EQ(door.stderrBytes(), expected) << Printable(door.stderrBytes());
    EXPECT_EQ(door.stdoutBytes(), "") << Printable(door.stdoutBytes());
    return;
  }
  for (const std::string& line : message) {
    EXPECT_EQ(RowsHolding(door.sysop(), line), 1) << line << "\n" << door.Describe();
  }
  // Nothing of the door came before it: no start-up display, no status line.
  EXPECT_EQ(door.sysopBytes().find("Checking CRC"), std::string::npos) << Printable(door.sysopBytes());
  EXPECT_EQ(door.sysopBytes().find("Time Left"), std::string::npos) << Printable(door.sysopBytes());
  EXPECT_EQ(door.TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, NoLine, ::testing::Combine(::testing::ValuesIn(kNoLines), ::testing::ValuesIn(kConsoles)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// Local messages
// ---------------------------------------------------------------------------

class LocalMessage : public ::testing::TestWithParam<ConsoleCase> {};

// The door's own start-up error (a drop file that is not there): on a
// terminal on the screen, with its BELs; headless a UTF-8 line on standard
// error, with no BEL, CR or raw CP437 byte in it, and the line with the
// host's reason after it.
TEST_P(LocalMessage, StartUpErrorReadsRightOnEveryConsole) {
  const ConsoleCase& console = GetParam();
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  DoorSetup setup = SetupOn(console);
  setup.line = CallerLine::kSocketPair;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  if (console.console == Console::kHeadless) {
    const std::string& local = door.stderrBytes();
    EXPECT_NE(local.find("\u25A0 ERROR: "), std::string::npos) << Printable(local);
    EXPECT_NE(local.find("DOOR.SYS not found!\n"), std::string::npos) << Printable(local);
    EXPECT_EQ(local.find_first_of("\a\r\xFE"), std::string::npos) << Printable(local);
    EXPECT_EQ(local, "\u25A0 ERROR: " + dir.path() + "/DOOR.SYS not found!\n  " + dir.path() +
                         "/door.sys: No such file or directory\n")
        << Printable(local);
  } else {
    bool shown = false;
    for (int row = 1; row <= door.sysop().rows(); ++row) {
      const std::string text = door.sysop().TrimmedRow(row);
      shown = shown || (text.rfind("\xFE ERROR: ", 0) == 0 && text.find("DOOR.SYS not found!") != std::string::npos);
    }
    EXPECT_TRUE(shown) << door.Describe();
    EXPECT_NE(door.sysopBytes().find("\a\a"), std::string::npos);
  }
  EXPECT_EQ(door.callerRawBytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Consoles, LocalMessage, ::testing::ValuesIn(kConsoles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The size of the sysop's terminal
// ---------------------------------------------------------------------------

// The sysop's screen shows the PC's screen as a terminal of its size must:
// the bottom rows when it is short (rows cut from the top), the left
// columns when it is narrow, all of it at the top left when it is larger,
// and blank beyond. `caller` gives rows 1 to 23 of the door's screen.
::testing::AssertionResult ShowsTheDoorScreen(DoorRun& door) {
  const harness::VirtualScreen& sysop = door.sysop();
  const harness::VirtualScreen& caller = door.caller();
  const int cut = sysop.rows() < 25 ? 25 - sysop.rows() : 0;
  const int width = std::min(sysop.columns(), 80);
  for (int row = 1; row <= sysop.rows(); ++row) {
    const int screenRow = row + cut;
    for (int column = 1; column <= sysop.columns(); ++column) {
      std::string where = "at column " + std::to_string(column) + " row " + std::to_string(row);
      if (screenRow > 25 || column > width) {
        if (sysop.Char(column, row) != ' ') {
          return ::testing::AssertionFailure() << "not blank " << where << "\n" << door.Describe();
        }
      } else if (screenRow <= 23 && (sysop.Char(column, row) != caller.Char(column, screenRow) ||
                                     sysop.Attribute(column, row) != caller.Attribute(column, screenRow))) {
        return ::testing::AssertionFailure() << "differs from the caller's row " << screenRow << " " << where
                                             << "\n" << door.Describe();
      }
    }
  }
  // The two status rows, whole, on the last two rows shown.
  const int statusRow = std::min(sysop.rows(), 25) - 1;
  if (!sysop.Shows(1, statusRow, " TEST USER ") || !sysop.Shows(2, statusRow + 1, "Security Level: 30 ")) {
    return ::testing::AssertionFailure() << "no status rows at " << statusRow << "\n" << door.Describe();
  }
  if (width == 80 && (!sysop.Shows(66, statusRow + 1, "Time Left : 45") || !sysop.Shows(66, statusRow, "Time On  :"))) {
    return ::testing::AssertionFailure() << "status rows not whole\n" << door.Describe();
  }
  return ::testing::AssertionSuccess();
}

class SysopTerminal : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(SysopTerminal, MenuAndStatusRowsFitTheTerminal) {
  const ConsoleCase& console = GetParam();
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  DoorSetup setup = SetupOn(console);
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  const int cut = console.rows < 25 ? 25 - console.rows : 0;
  ASSERT_TRUE(door.WaitSysop(25, 11 - cut, kSelection)) << door.Describe();
  door.Settle();
  EXPECT_TRUE(ShowsTheDoorScreen(door));
  // The info box (drawn with absolute moves and box characters).
  door.CallerTypes("i");
  ASSERT_TRUE(door.WaitCallerContains("Quillory Door v1.2")) << door.Describe();
  door.Settle();
  EXPECT_TRUE(ShowsTheDoorScreen(door));
  door.CallerTypes(" q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_EQ(door.TerminalDifference(), "");
}

const ConsoleCase kTerminals[] = {
    {"Terminal80x25", Console::kPty, 80, 25},
    {"Terminal80x24", Console::kPty, 80, 24},
    {"Terminal132x43", Console::kPty, 132, 43},
    {"Terminal60x20", Console::kPty, 60, 20},
};

INSTANTIATE_TEST_SUITE_P(Sizes, SysopTerminal, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal window resized during the call: the screen is repainted to fit
// the new size at once.
TEST(SysopTerminalResize, RepaintsForEachNewSize) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  DoorSetup setup = SetupOn({"Terminal80x25", Console::kPty, 80, 25});
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  ASSERT_TRUE(door.WaitSysop(25, 11, kSelection)) << door.Describe();
  door.Settle();
  struct Size {
    int columns, rows;
  };
  for (Size size : {Size{80, 24}, Size{70, 22}, Size{132, 43}, Size{80, 25}}) {
    door.ResizeSysop(size.columns, size.rows);
    const int cut = size.rows < 25 ? 25 - size.rows : 0;
    ASSERT_TRUE(door.WaitSysop(2, 25 - cut, "Security Level: 30 ")) << size.columns << "x" << size.rows << "\n"
                                                                     << door.Describe();
    door.Settle();
    EXPECT_TRUE(ShowsTheDoorScreen(door)) << size.columns << "x" << size.rows;
  }
  door.CallerTypes("q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

}  // namespace
