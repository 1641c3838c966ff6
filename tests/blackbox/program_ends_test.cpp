// Every end of the program, black-box, each with what the shut-down leaves:
// the colour reset sent to an ANSI caller, rows 24 and 25 blank, the
// sysop's terminal as it was, the inherited socket still the BBS's (open,
// never shut down) and a tty line not hung up. The ends: Q, F9, the idle
// limit, the time limit after F6, carrier loss, Ctrl-Break, SIGHUP and
// SIGTERM, the configuration and drop-file errors, a fatal I/O error; and
// each end of a local call, with the console it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::BbsLineCopy;
using harness::BbsTtyHold;
using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::ShowsInColour;
using harness::SysopRowOf;
namespace keys = harness::keys;

using harness::texts::kCarrierText;
using harness::texts::kIdleText;
using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kSelectionBytes;
using harness::texts::kTimeText;
const std::string kDate = "03/07/1995";

// Ends taken at the main menu, or in the editor where named.
enum class End { kQuit, kF9, kIdle, kTimeAfterF6, kCarrierAtMenu, kCarrierInEditor, kCtrlC, kSigint, kSighup, kSigterm };

struct EndCase {
  const char* name;
  End end;
  CallerLine line;
  int exitCode;
  std::string message;   // the text a wait ends with, empty for none
  std::string fakeTime;  // the clock, fixed date, sped up where the end needs it
  int minutes = 45;
  bool ansi = true;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const std::string kClock = "@1995-03-07 10:00:00 x4";

const EndCase kEnds[] = {
    {"QuitOnSocketFd", End::kQuit, CallerLine::kSocketPair, 0, "", kClock},
    {"QuitOnPtyAsTty", End::kQuit, CallerLine::kPty, 0, "", kClock},
    {"QuitOnStdio", End::kQuit, CallerLine::kStdio, 0, "", kClock},
    {"QuitWithoutAnsi", End::kQuit, CallerLine::kSocketPair, 0, "", kClock, 45, false},
    {"IdleLimitWithoutAnsi", End::kIdle, CallerLine::kSocketPair, 0, kIdleText, "@1995-03-07 10:00:00 x60", 45, false},
    {"F9OnSocketFd", End::kF9, CallerLine::kSocketPair, 0, "", kClock},
    {"F9OnPtyAsTty", End::kF9, CallerLine::kPty, 0, "", kClock},
    {"IdleLimit", End::kIdle, CallerLine::kSocketPair, 0, kIdleText, "@1995-03-07 10:00:00 x60"},
    {"TimeLimitAfterF6", End::kTimeAfterF6, CallerLine::kSocketPair, 0, kTimeText, kClock, 15},
    {"CarrierLossAtMenu", End::kCarrierAtMenu, CallerLine::kSocketPair, 0, kCarrierText, kClock},
    {"CarrierLossInEditor", End::kCarrierInEditor, CallerLine::kSocketPair, 0, kCarrierText, kClock},
    {"CarrierLossOnPtyAsTty", End::kCarrierInEditor, CallerLine::kPty, 0, kCarrierText, kClock},
    {"CtrlCOnTheSysopsTerminal", End::kCtrlC, CallerLine::kSocketPair, 255, "", kClock},
    {"Sigint", End::kSigint, CallerLine::kSocketPair, 255, "", kClock},
    {"Sighup", End::kSighup, CallerLine::kSocketPair, 0, "", kClock},
    {"SighupOnPtyAsTty", End::kSighup, CallerLine::kPty, 0, "", kClock},
    {"Sigterm", End::kSigterm, CallerLine::kSocketPair, 0, "", kClock},
};

// The carrier is watched while the door waits: the hang-up ends the door
// with no key from anyone.
void WaitForTheHangUpEnd(DoorRun& door) { door.WaitUntil([&] { return door.exited(); }); }

class ProgramEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  void StartDoor(const EndCase& c) {
    dir_.Write("door.cfg", harness::ConfigText("GAP", dir_.path()));
    harness::WriteDropFile(dir_, harness::kBbsTypes[0], "", c.minutes, "", c.ansi);
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.line = c.line;
    setup.fakeTime = c.fakeTime;
    door_ = std::make_unique<DoorRun>(dir_, setup);
    std::string taken = c.line == CallerLine::kPty     ? tty_.Take(door_->pid())
                        : c.line == CallerLine::kStdio ? bbs_.Take(door_->pid(), 1)
                                                       : bbs_.Take(door_->pid());
    ASSERT_EQ(taken, "");
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
  BbsLineCopy bbs_;
  BbsTtyHold tty_;
};

TEST_P(ProgramEnd, ShutdownLeavesCallerScreenAndLine) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartDoor(c));
  DoorRun& door = *door_;
  ASSERT_TRUE(door.WaitCallerBytes(c.ansi ? kSelectionBytes : kSelection)) << door.Describe();
  ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
  const std::string header = std::string(harness::kBbsTypes[0].userName) + " Reqested the Following on: " + kDate;
  bool hungUp = false;
  switch (c.end) {
    case End::kQuit:
      door.CallerTypes("q");
      break;
    case End::kF9:
      door.TypeLocal(keys::kF9);
      break;
    case End::kIdle:
      break;  // nobody types; the clock runs sixty times as fast
    case End::kTimeAfterF6:
      for (const char* left : {"Time Left : 10", "Time Left :  5"}) {
        door.TypeLocal(keys::kF6);
        ASSERT_TRUE(door.WaitSysop(66, 25, left)) << door.Describe();
      }
      door.TypeLocal(keys::kF6);  // 0 minutes left: the wait ends at once
      break;
    case End::kCarrierAtMenu:
      door.CallerHangsUp();
      hungUp = true;
      WaitForTheHangUpEnd(door);
      break;
    case End::kCarrierInEditor:
      door.CallerTypes("A");
      ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
      door.CallerTypes("half of a wish list\r");
      ASSERT_TRUE(door.WaitCallerBytes("half of a wish list" + harness::Sgr(7) + "\r\n")) << door.Describe();
      door.CallerHangsUp();
      hungUp = true;
      WaitForTheHangUpEnd(door);
      break;
    case End::kCtrlC:
      door.TypeLocal("\x03");
      break;
    case End::kSigint:
      door.SendSignal(SIGINT);
      break;
    case End::kSighup:
      door.SendSignal(SIGHUP);
      break;
    case End::kSigterm:
      door.SendSignal(SIGTERM);
      break;
  }
  ASSERT_TRUE(door.WaitExit(c.end == End::kIdle ? 60000 : harness::kGuardMs)) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0);
  EXPECT_EQ(door.exitCode(), c.exitCode) << door.Describe();

  // The message of a wait's end, yellow, on the last rows of the window;
  // no message for the other ends.
  if (!c.message.empty()) {
    int row = SysopRowOf(door, c.message);
    ASSERT_GT(row, 0) << door.Describe();
    if (c.ansi) {
      EXPECT_EQ(row, 22) << door.Describe();
      EXPECT_TRUE(ShowsInColour(door.sysop(), 1, row, c.message, 0x0E));
    }
  }
  for (const std::string& text : {kCarrierText, kIdleText, kTimeText}) {
    if (text != c.message) {
      EXPECT_FALSE(door.sysop().Contains(text)) << door.Describe();
    }
  }
  if (c.end == End::kQuit) {
    EXPECT_TRUE(door.sysop().Contains(std::string(28, '\xC4')));
  }

  // What the shut-down leaves.
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
  if (!hungUp) {
    if (c.ansi) {
      EXPECT_TRUE(harness::CallerGotColourResetLast(door));
    } else {
      // Without ANSI graphics no colour or position is ever sent.
      EXPECT_EQ(door.callerBytes().find('\x1b'), std::string::npos) << Printable(door.callerBytes());
    }
    if (!c.message.empty()) {
      const std::string tail = c.ansi ? harness::WaitEndBytes(c.message) : "\r\n" + c.message + "\r\n";
      const std::string& bytes = door.callerBytes();
      EXPECT_EQ(Printable(bytes.substr(bytes.size() > tail.size() ? bytes.size() - tail.size() : 0)),
                Printable(tail));
    }
    if (c.line == CallerLine::kSocketPair || c.line == CallerLine::kStdio) {
      EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(door, bbs_));
    }
    if (c.line == CallerLine::kPty) {
      EXPECT_TRUE(harness::TtyLineNotHungUp(door, tty_));
    }
  }
  if (c.end == End::kCarrierInEditor) {
    // The lines entered before the end stay, without the closing empty line.
    EXPECT_EQ(Printable(dir_.Read("wish.1")), Printable(header + "\r\nhalf of a wish list\r\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The configuration and drop-file errors end the program before the port
// is opened; the shut-down still runs. The drop-file directory is "." so
// the messages are short.
struct StartupErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::string config;     // door.cfg; empty writes none
  int dropType;           // index into kBbsTypes, -1 for no drop file
  std::string omit;       // a drop file not written
  std::string badFile;    // a drop file changed so that it reads wrong...
  int badLine;            // ...at this line (1-based), or its size cut to -badLine bytes
  std::string badText;
  std::string message;    // after the two BELs
};

void PrintTo(const StartupErrorCase& c, std::ostream* os) { *os << c.name; }

std::string Config(const std::string& type) { return harness::ConfigText(type, "."); }

const StartupErrorCase kStartupErrors[] = {
    {"NoArgument", {}, "", -1, "", "", 0, "", "\xFE ERROR: Config file name not specified on command line!"},
    {"ConfigMissing", {"nosuch.cfg"}, "", -1, "", "", 0, "", "\xFE ERROR: Unable to open file 'nosuch.cfg'!"},
    {"BadNumberOnLine5", {"door.cfg"}, "GAP\n.\n\n\nfast\n", 0, "", "", 0, "",
     "\xFE Error in configuration file 'door.cfg'!"},
    {"InvalidBbsType", {"door.cfg"}, Config("Wildcat!"), 0, "", "", 0, "",
     "\xFE Error in configuration--invalid BBS type 'WILDCAT!'!"},
    {"InvalidIrq", {"door.cfg", "16"}, Config("GAP"), 0, "", "", 0, "", "\xFE ERROR: Invalid Nonstandard IRQ!"},
    {"DoorSysMissing", {"door.cfg"}, Config("GAP"), 0, "DOOR.SYS", "", 0, "", "\xFE ERROR: ./DOOR.SYS not found!"},
    {"DorinfoMissing", {"door.cfg"}, Config("RBBS"), 1, "DORINFO1.DEF", "", 0, "",
     "\xFE ERROR: ./DORINFO1.DEF not found!"},
    {"CallinfoMissing", {"door.cfg"}, Config("WC"), 2, "CALLINFO.BBS", "", 0, "",
     "\xFE ERROR: ./CALLINFO.BBS not found!"},
    {"SfdoorsMissing", {"door.cfg"}, Config("SF"), 3, "SFDOORS.DAT", "", 0, "",
     "\xFE ERROR: ./SFDOORS.DAT not found!"},
    {"ChainTxtMissing", {"door.cfg"}, Config("WWIV"), 4, "CHAIN.TXT", "", 0, "", "\xFE ERROR: ./CHAIN.TXT not found!"},
    {"TribbsSysMissing", {"door.cfg"}, Config("TRIBBS"), 5, "TRIBBS.SYS", "", 0, "",
     "\xFE ERROR: ./TRIBBS.SYS not found!"},
    {"PcboardSysMissing", {"door.cfg"}, Config("PCB"), 6, "PCBOARD.SYS", "", 0, "",
     "\xFE ERROR: ./PCBOARD.SYS not found!"},
    {"UsersMissing", {"door.cfg"}, Config("PCB"), 6, "USERS", "", 0, "", "\xFE ERROR: ./USERS not found!"},
    {"DoorSysBadNumber", {"door.cfg"}, Config("GAP"), 0, "", "DOOR.SYS", 4, "X1", 
     "\xFE ERROR: Could not read from file: ./DOOR.SYS"},
    {"DorinfoBadNumber", {"door.cfg"}, Config("RBBS"), 1, "", "DORINFO1.DEF", 11, "high",
     "\xFE ERROR reading from file: ./DORINFO1.DEF"},
    {"CallinfoBadNumber", {"door.cfg"}, Config("WC"), 2, "", "CALLINFO.BBS", 4, "high",
     "\xFE ERROR reading from file: ./CALLINFO.BBS!"},
    {"SfdoorsBadNumber", {"door.cfg"}, Config("SF"), 3, "", "SFDOORS.DAT", 5, "fast",
     "\xFE ERROR reading from file: ./SFDOORS.DAT!"},
    {"ChainTxtBadNumber", {"door.cfg"}, Config("WWIV"), 4, "", "CHAIN.TXT", 11, "high",
     "\xFE ERROR reading from file: ./CHAIN.TXT!"},
    {"TribbsSysBadNumber", {"door.cfg"}, Config("TRIBBS"), 5, "", "TRIBBS.SYS", 4, "high",
     "\xFE ERROR reading from file: ./TRIBBS.SYS!"},
    {"PcboardSysShort", {"door.cfg"}, Config("PCB"), 6, "", "PCBOARD.SYS", -127, "",
     "\xFE ERROR reading from file: ./PCBOARD.SYS!"},
    {"UsersRecordBeyondTheEnd", {"door.cfg"}, Config("PCB"), 6, "", "USERS", -399, "",
     "\xFE ERROR reading from file: ./USERS!"},
};

// Replaces line `line` (1-based, LF ends) of a file, or cuts it to `-line`
// bytes.
void Spoil(const ScratchDir& dir, const std::string& name, int line, const std::string& text) {
  std::string bytes = dir.Read(name);
  if (line < 0) {
    dir.Write(name, bytes.substr(0, static_cast<size_t>(-line)));
    return;
  }
  size_t start = 0;
  for (int i = 1; i < line; ++i) start = bytes.find('\n', start) + 1;
  size_t end = bytes.find('\n', start);
  dir.Write(name, bytes.replace(start, end - start, text));
}

// Holds the door at its start, before it reads anything, so that the test
// can take the BBS's copy of the line while the door still runs: COM2 is a
// tcp: line to a loopback listener whose queue is full, so the door's
// connection waits (its SYN is dropped) until Release makes room; the SYN
// sent again a second later then gets through.
class StartGate {
 public:
  StartGate() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ready_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 0) == 0 &&
             getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
             connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    port_ = ntohs(address.sin_port);
    // The queue is full once the filler's connection stands in it.
    struct pollfd queued = {listener_, POLLIN, 0};
    ready_ = ready_ && poll(&queued, 1, harness::kGuardMs) == 1;
  }
  ~StartGate() {
    for (int fd : {listener_, filler_, accepted_}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ready() const { return ready_; }
  std::string Line() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  void Release() { accepted_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int listener_ = -1, filler_ = -1, accepted_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

class StartupError : public ::testing::TestWithParam<StartupErrorCase> {};

TEST_P(StartupError, MessageThenShutdown) {
  const StartupErrorCase& c = GetParam();
  ScratchDir dir;
  if (c.dropType >= 0) harness::WriteDropFile(dir, harness::kBbsTypes[c.dropType]);
  if (!c.omit.empty()) unlink(dir.Path(c.omit).c_str());
  if (!c.badFile.empty()) Spoil(dir, c.badFile, c.badLine, c.badText);
  if (!c.config.empty()) dir.Write("door.cfg", c.config);
  StartGate gate;
  ASSERT_TRUE(gate.ready());
  DoorSetup setup;
  setup.args = c.args;
  setup.line = CallerLine::kSocketPair;
  setup.env = {{"QUILLORY_COM2", gate.Line()}};
  DoorRun door(dir, setup);
  BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(door.pid()), "");
  gate.Release();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_GT(SysopRowOf(door, c.message), 0) << "expected \"" << Printable(c.message) << "\"\n" << door.Describe();
  EXPECT_NE(door.sysopBytes().find("\a\a"), std::string::npos);
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
  EXPECT_EQ(door.callerRawBytes(), "") << Printable(door.callerRawBytes());
  EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(door, bbs));
}

INSTANTIATE_TEST_SUITE_P(Table, StartupError, ::testing::ValuesIn(kStartupErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// A fatal I/O error on wish.1: the DOS error number is the exit code, a
// one-line report stands on the sysop's screen, the caller gets nothing but
// the colour reset, and what was in the file before stays; an entry that
// does not fit is taken back whole.
struct FatalCase {
  const char* name;
  int exitCode;
  bool readOnlyWishFile;  // else a file-size limit that lets the header and the first line in
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

const FatalCase kFatal[] = {
    {"ReadOnlyWishFileAccessDenied", 5, true},
    {"FullDiskShortWrite", 101, false},
};

class FatalIoError : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalIoError, ExitCodeReportAndNoLineLost) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  const std::string header = std::string(harness::kBbsTypes[0].userName) + " Reqested the Following on: " + kDate + "\r\n";
  const std::string firstLine = "a line that fits on the disk";
  std::string before;
  if (c.readOnlyWishFile) {
    before = "SOMEONE Reqested the Following on: 03/06/1995\r\nold wish\r\n\r\n";
    dir.Write("wish.1", before);
    chmod(dir.Path("wish.1").c_str(), 0444);
  }
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  // The file-size limit would refuse the log of calls too (call_log_test
  // covers a log that cannot be written); here the report is wish.1's alone.
  setup.env = {{"QUILLORY_LOG", "off"}};
  // A write past the file-size limit fails with EFBIG instead of a signal.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  DoorRun door(dir, setup);
  sigaction(SIGXFSZ, &saved, nullptr);
  BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(door.pid()), "");
  ASSERT_TRUE(door.WaitCallerBytes(kSelectionBytes)) << door.Describe();
  if (!c.readOnlyWishFile) {
    rlimit limit{header.size() + firstLine.size() + 2, header.size() + firstLine.size() + 2};
    ASSERT_EQ(prlimit(door.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  }
  size_t mark = door.callerBytes().size();
  door.CallerTypes("A");
  if (!c.readOnlyWishFile) {
    ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
    door.CallerTypes(firstLine + "\r");
    ASSERT_TRUE(door.WaitCallerBytes(firstLine, mark)) << door.Describe();
    door.CallerTypes("the line the full disk refuses\r\r");
  }
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), c.exitCode) << door.Describe();
  EXPECT_EQ(Printable(dir.Read("wish.1")), Printable(before));

  // One line on the sysop's screen names the number; the status line is gone.
  const std::string number = std::to_string(c.exitCode);
  int reports = 0, reportRow = 0;
  for (int row = 1; row <= 25; ++row) {
    std::string text = door.sysop().TrimmedRow(row);
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
      bool alone = (at == 0 || !isdigit(static_cast<unsigned char>(text[at - 1]))) &&
                   (at + number.size() == text.size() || !isdigit(static_cast<unsigned char>(text[at + number.size()])));
      if (alone) {
        ++reports;
        reportRow = row;
        break;
      }
    }
  }
  EXPECT_EQ(reports, 1) << door.Describe();
  EXPECT_FALSE(door.sysop().Contains("Time Left")) << door.Describe();
  for (int row = 24; row <= 25; ++row) {
    if (row != reportRow) {
      EXPECT_TRUE(door.sysop().RowBlank(row)) << row << "\n" << door.Describe();
    }
  }
  EXPECT_EQ(door.TerminalDifference(), "");
  // The caller: no report, the colour reset last; the BBS keeps the line.
  if (reportRow > 0) {
    EXPECT_EQ(door.callerBytes().find(door.sysop().TrimmedRow(reportRow), mark), std::string::npos);
  }
  EXPECT_TRUE(harness::CallerGotColourResetLast(door));
  EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(door, bbs));
}

INSTANTIATE_TEST_SUITE_P(WishFile, FatalIoError, ::testing::ValuesIn(kFatal),
                         [](const auto& info) { return std::string(info.param.name); });

// Every end of a local call and what the shut-down leaves: the exit code,
// rows 24 and 25 blank, and the sysop's terminal as it was before the door.
struct LocalEndCase {
  const char* name;
  // What ends the call once the menu is shown: keys typed on the terminal,
  // or a signal sent to the door.
  std::string keys;
  int signal;
  // A libfaketime clock for ends that come after minutes of waiting.
  std::string fakeTime;
  int exitCode;
  // The text of the end on the door screen (row 22, yellow), or empty.
  std::string text;
};

void PrintTo(const LocalEndCase& c, std::ostream* os) { *os << c.name; }

const std::string kTwelveF6 = [] {
  std::string s;
  for (int i = 0; i < 12; ++i) s += keys::kF6;
  return s;
}();

const LocalEndCase kLocalEnds[] = {
    {"QuitKey", "Q", 0, "", 0, ""},
    {"F9", keys::kF9, 0, "", 0, ""},
    {"CtrlBreak", "\x03", 0, "", 255, ""},
    {"Sigterm", "", SIGTERM, "", 0, ""},
    {"Sighup", "", SIGHUP, "", 0, ""},
    // Sixty minutes less twelve times five: none left at the next wait.
    {"TimeUsedUpByF6", kTwelveF6, 0, "", 0, kTimeText},
    // Three idle steps of more than 60 seconds, on a clock 60 times fast.
    {"IdleLimit", "", 0, "@1995-03-07 10:00:00 x60", 0, kIdleText},
};

class LocalEnd : public ::testing::TestWithParam<LocalEndCase> {};

TEST_P(LocalEnd, ShutdownLeavesTheConsoleClean) {
  const LocalEndCase& c = GetParam();
  ScratchDir dir;
  DoorSetup setup;
  setup.fakeTime = c.fakeTime;
  std::unique_ptr<DoorRun> run = harness::session::StartLocalLogon(dir, setup);
  DoorRun& door = *run;
  ASSERT_TRUE(harness::session::AnswerNamePrompt(door));
  ASSERT_TRUE(harness::session::WaitForMenu(door));
  if (!c.keys.empty()) door.TypeLocal(c.keys);
  if (c.signal) door.SendSignal(c.signal);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0) << "ended by a signal instead of the exit chain";
  EXPECT_EQ(door.exitCode(), c.exitCode) << door.Describe();
  const auto& s = door.sysop();
  if (!c.text.empty()) {
    // Written on row 23 after an empty line; each line end scrolls the door
    // window, so the text ends on row 22.
    EXPECT_TRUE(ShowsInColour(s, 1, 22, c.text, 0x0E)) << door.Describe();
  }
  EXPECT_TRUE(s.RowBlank(24)) << door.Describe();
  EXPECT_TRUE(s.RowBlank(25)) << door.Describe();
  EXPECT_EQ(door.TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, LocalEnd, ::testing::ValuesIn(kLocalEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
