// A FIFO, a device or a socket where the door reads a file: the
// configuration file, every drop file, PCBoard's USERS, logo.scr and
// wish.1. None of them is opened: each reads as not found, with the same
// message as a missing file, and the door never blocks or spins on one. A
// regular file that would take long to read gives way to SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::SysopRowOf;
using harness::texts::kNoWishes;
using harness::texts::kSelection;

const std::string kClock = "@1995-03-07 10:00:00 x10";

enum class Kind { kFifo, kDevZero, kSocket };

// Puts a thing of `kind` in place of `name` in the scratch directory.
class SpecialFile {
 public:
  SpecialFile(const ScratchDir& dir, const std::string& name, Kind kind) {
    const std::string path = dir.Path(name);
    unlink(path.c_str());
    switch (kind) {
      case Kind::kFifo:
        made_ = mkfifo(path.c_str(), 0666) == 0;
        break;
      case Kind::kDevZero:
        made_ = symlink("/dev/zero", path.c_str()) == 0;
        break;
      case Kind::kSocket: {
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) break;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        made_ = bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(listening_, 1) == 0;
        break;
      }
    }
  }
  ~SpecialFile() {
    if (listening_ >= 0) close(listening_);
  }
  bool made() const { return made_; }

 private:
  bool made_ = false;
  int listening_ = -1;
};

struct FileCase {
  const char* name;
  int dropType;           // index into kBbsTypes
  std::string file;       // replaced by the special file
  std::string message;    // the not-found message, after the two BELs
};

const FileCase kStartupFiles[] = {
    {"Config", 0, "door.cfg", "\xFE ERROR: Unable to open file 'door.cfg'!"},
    {"DoorSys", 0, "DOOR.SYS", "\xFE ERROR: ./DOOR.SYS not found!"},
    {"Dorinfo", 1, "DORINFO1.DEF", "\xFE ERROR: ./DORINFO1.DEF not found!"},
    {"Callinfo", 2, "CALLINFO.BBS", "\xFE ERROR: ./CALLINFO.BBS not found!"},
    {"Sfdoors", 3, "SFDOORS.DAT", "\xFE ERROR: ./SFDOORS.DAT not found!"},
    {"ChainTxt", 4, "CHAIN.TXT", "\xFE ERROR: ./CHAIN.TXT not found!"},
    {"TribbsSys", 5, "TRIBBS.SYS", "\xFE ERROR: ./TRIBBS.SYS not found!"},
    {"PcboardSys", 6, "PCBOARD.SYS", "\xFE ERROR: ./PCBOARD.SYS not found!"},
    {"Users", 6, "USERS", "\xFE ERROR: ./USERS not found!"},
};

struct StartupCase {
  FileCase file;
  Kind kind;
  std::string label;
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.label; }

std::vector<StartupCase> StartupCases() {
  std::vector<StartupCase> cases;
  for (const FileCase& f : kStartupFiles) {
    cases.push_back({f, Kind::kFifo, std::string(f.name) + "AsFifo"});
    cases.push_back({f, Kind::kDevZero, std::string(f.name) + "AsDevZero"});
    cases.push_back({f, Kind::kSocket, std::string(f.name) + "AsSocket"});
  }
  return cases;
}

DoorSetup SocketCall() {
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  return setup;
}

class SpecialStartupFile : public ::testing::TestWithParam<StartupCase> {};

TEST_P(SpecialStartupFile, ReadsAsNotFound) {
  const StartupCase& c = GetParam();
  ScratchDir dir;
  harness::WriteDropFile(dir, harness::kBbsTypes[c.file.dropType]);
  dir.Write("door.cfg", harness::ConfigText(harness::kBbsTypes[c.file.dropType].keyword, "."));
  SpecialFile special(dir, c.file.file, c.kind);
  ASSERT_TRUE(special.made());
  DoorRun door(dir, SocketCall());
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_GT(SysopRowOf(door, c.file.message), 0)
      << "expected \"" << Printable(c.file.message) << "\"\n" << door.Describe();
  EXPECT_EQ(door.TerminalDifference(), "");
  // Nothing was said to the caller.
  EXPECT_EQ(door.callerBytes().find("ERROR"), std::string::npos) << Printable(door.callerBytes());
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialStartupFile, ::testing::ValuesIn(StartupCases()),
                         [](const auto& info) { return info.param.label; });

struct ShownCase {
  const char* name;
  Kind kind;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

const ShownCase kShown[] = {
    {"Fifo", Kind::kFifo},
    {"DevZero", Kind::kDevZero},
    {"Socket", Kind::kSocket},
};

class SpecialShownFile : public ::testing::TestWithParam<ShownCase> {};

// logo.scr that is no regular file is no logo: the menu follows the
// start-up display as without one.
TEST_P(SpecialShownFile, LogoIsLeftOut) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  SpecialFile special(dir, "logo.scr", GetParam().kind);
  ASSERT_TRUE(special.made());
  DoorRun door(dir, SocketCall());
  ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
  ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

// wish.1 that is no regular file counts as absent, as a read-only one
// does: V says that there are no wishes, and A, which cannot create the
// file, ends the door with the fatal error "access denied" (5), the
// report on the sysop's screen.
TEST_P(SpecialShownFile, WishFileCountsAsAbsent) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  SpecialFile special(dir, "wish.1", GetParam().kind);
  ASSERT_TRUE(special.made());
  DoorRun door(dir, SocketCall());
  ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
  door.CallerTypes("V");
  ASSERT_TRUE(door.WaitCallerContains(kNoWishes)) << door.Describe();
  ASSERT_TRUE(door.WaitSysopContains(kNoWishes)) << door.Describe();
  door.CallerTypes("\r");
  ASSERT_TRUE(door.WaitCallerContains(kSelection)) << door.Describe();
  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 5) << door.Describe();
  EXPECT_TRUE(door.sysop().Contains("Runtime error 5")) << door.Describe();
  EXPECT_EQ(door.TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialShownFile, ::testing::ValuesIn(kShown),
                         [](const auto& info) { return std::string(info.param.name); });

// A regular logo.scr of a terabyte (sparse: one line of zeros that never
// ends) would keep the door reading for minutes; SIGTERM ends it at once,
// through the exit chain.
TEST(LongFileRead, GivesWayToSigterm) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir);
  {
    const int fd = open(dir.Path("logo.scr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, 1ll << 40) != 0) {
      close(fd);
      GTEST_SKIP() << "no sparse file of a terabyte here";
    }
    close(fd);
  }
  DoorRun door(dir, SocketCall());
  ASSERT_TRUE(door.WaitSysopContains("Time Left")) << door.Describe();
  // The start-up display's pause (3 s, 0.3 s on this clock), then the logo.
  door.Pump(1000);
  ASSERT_FALSE(door.exited()) << door.Describe();
  EXPECT_FALSE(door.caller().Contains(kSelection));
  door.SendSignal(SIGTERM);
  ASSERT_TRUE(door.WaitExit(5000)) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0);
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
  EXPECT_TRUE(harness::CallerGotColourResetLast(door));
}

}  // namespace
