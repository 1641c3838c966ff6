// The door as real BBSes start it, black-box, with a stand-in BBS: a BBS
// that runs its doors on a pty (the caller's line is then the door's
// standard input, output, error and controlling terminal), the same BBS
// writing DOOR32.SYS with comm type 0, a BBS that appends the node number
// and the socket handle to the door's command, and a BBS in the foreground
// of the sysop's terminal that starts two nodes' doors there. In each the
// caller's hot-key sequences reach no hot key, no shell starts, the caller
// receives nothing of the sysop's screen, and the call works from the menu
// to Q.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"
#include "tests/harness/pty_bbs.h"
#include "tests/harness/pty_process.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::JoinLines;
using harness::Printable;
using harness::PtyBbs;
using harness::PtyBbsDoor;
using harness::ScratchDir;
using harness::ScreenKind;
using harness::VirtualScreen;
using harness::texts::kGoodbye;
using harness::texts::kSelection;


// What a terminal sends for each of the sysop's keys (and Ctrl-C, the
// sysop's Ctrl-Break): from a caller each is only bytes.
struct HotKey {
  const char* name;
  const char* bytes;
};
const HotKey kHotKeys[] = {
    {"Alt-D (shell)", "\x1b" "d"}, {"F9 (end)", "\x1b[20~"}, {"F10 (chat)", "\x1b[21~"},
    {"F6 (less time)", "\x1b[17~"}, {"F7 (more time)", "\x1b[18~"}, {"Home (status rows)", "\x1b[H"},
    {"Home (SS3)", "\x1bOH"}, {"F9 (SS3 form)", "\x1b[20;1~"}, {"Ctrl-C", "\x03"},
};

// A telnet caller on node `node` as a BBS of today writes DOOR32.SYS.
std::string Door32Sys(const std::string& commType, const std::string& node, const std::string& name) {
  return JoinLines({commType, commType == "0" ? "0" : "3", "38400", "Stand-in BBS", "17", name + " Real", name, "80",
                    "42", "1", node},
                   "\r\n");
}

// The directory the doors meet `quillory attach` in, the test's own.
std::string RuntimeDirectory(const ScratchDir& dir) {
  const std::string path = dir.path() + "/run";
  mkdir(path.c_str(), 0700);
  return path;
}

// The shell Alt-D would run leaves a mark.
std::vector<std::pair<std::string, std::string>> DoorEnv(const ScratchDir& dir) {
  const std::string shell = dir.path() + "/shell.sh";
  dir.Write("shell.sh", "#!/bin/sh\ntouch " + dir.path() + "/shell-ran\n");
  chmod(shell.c_str(), 0755);
  return {{"COMSPEC", shell}, {"SHELL", shell}, {"XDG_RUNTIME_DIR", RuntimeDirectory(dir)}};
}

bool ShellRan(const ScratchDir& dir) { return access((dir.path() + "/shell-ran").c_str(), F_OK) == 0; }

// The sysop's screen never reaches the caller: no status rows (their
// "Time Left", the rate in parentheses), no cursor hiding, none of the
// UTF-8 the sysop's terminal is drawn in, no notice of the door's.
void ExpectNothingOfTheSysops(const std::string& callerBytes) {
  for (const char* sysops : {"Time Left", "Security Level", "(38400)", "\x1b[?25l", "\xe2\x94", "quillory:"}) {
    EXPECT_EQ(callerBytes.find(sysops), std::string::npos) << Printable(sysops) << " in " << Printable(callerBytes);
  }
}

// A caller on the pty a BBS runs its door on: at the menu the caller sends
// every hot-key sequence, then Q. Returns what the caller received.
// `atMenu` runs once the caller is at the menu.
std::string CallOnBbsPty(const ScratchDir& dir, const std::vector<std::string>& args,
                         std::vector<std::pair<std::string, std::string>> env,
                         const std::function<void(PtyBbs&, pid_t)>& atMenu = nullptr) {
  for (const auto& e : DoorEnv(dir)) env.push_back(e);
  PtyBbs bbs(dir.path(), {{args, env, -1}}, ScreenKind::kCaller);
  termios before{}, during{}, after{};
  EXPECT_TRUE(bbs.Settings(before));
  const pid_t door = bbs.StartNext();
  EXPECT_GT(door, 0);
  EXPECT_TRUE(bbs.WaitUntil([&] { return bbs.screen().Shows(25, 11, kSelection); })) << bbs.screen().Dump();
  EXPECT_TRUE(bbs.Settings(during));
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the caller's pty is raw for the call";
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  if (atMenu) atMenu(bbs, door);
  for (const HotKey& key : kHotKeys) {
    bbs.Type(key.bytes);
    bbs.Pump(200);
    EXPECT_FALSE(bbs.Exited(door)) << key.name << " ended the door";
  }
  bbs.WaitUntil([] { return false; }, 1000);
  EXPECT_FALSE(ShellRan(dir));
  EXPECT_FALSE(bbs.Exited(door));
  EXPECT_TRUE(bbs.screen().Contains(kSelection)) << bbs.screen().Dump();
  bbs.Type("Q");
  EXPECT_TRUE(bbs.WaitUntil([&] { return bbs.Exited(door); })) << bbs.screen().Dump();
  bbs.Pump(50);
  EXPECT_EQ(bbs.ExitCode(door), 0);
  EXPECT_TRUE(bbs.screen().Contains(kGoodbye)) << bbs.screen().Dump();
  EXPECT_FALSE(ShellRan(dir));
  EXPECT_TRUE(bbs.Settings(after));
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the pty's settings are back";
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ExpectNothingOfTheSysops(bbs.output());
  return bbs.output();
}

// The caller of DOOR.SYS, for a BBS that writes DOOR.SYS.
harness::DropCaller Pixel(const std::string& portLine = "COM1:", const std::string& rate = "38400") {
  harness::DropCaller caller;
  caller.name = "Pixel";
  caller.portLine = portLine;
  caller.baud = rate;
  return caller;
}

// The same call with the caller on a socket, over DOOR32.SYS's handle or
// (for DOOR.SYS) QUILLORY_COM1=fd:3: what a caller should receive, byte for
// byte.
std::string CallOverSocket(bool door32) {
  ScratchDir dir;
  DoorSetup setup;
  if (door32) {
    dir.Write("door.cfg", harness::ConfigText("DOOR32", dir.path()));
    dir.Write("DOOR32.SYS", Door32Sys("2", "1", "Pixel"));
    setup.lineByHandle = true;
  } else {
    harness::WriteDoorSysCall(dir, Pixel());
  }
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.env = DoorEnv(dir);
  DoorRun door(dir, setup);
  EXPECT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
  for (const HotKey& key : kHotKeys) {
    door.CallerTypes(key.bytes);
    door.Pump(200);
  }
  door.Pump(1000);
  door.CallerTypes("Q");
  EXPECT_TRUE(door.WaitExit()) << door.Describe();
  return door.callerRawBytes();
}

// (a) QUILLORY_COM1=stdio on a BBS that runs its doors on a pty: the pty
// is the caller's line, raw for the call, and the door has no console
// there.
TEST(DoorOnBbsPty, StdioLineOnTheDoorsOwnTerminalIsTheCallersAlone) {
  ScratchDir dir;
  harness::WriteDoorSysCall(dir, Pixel());
  // The sysop watches from a terminal of their own: the caller's screen and
  // the status rows there, and the door's keys work there.
  auto attach = [&](PtyBbs& bbs, pid_t door) {
    harness::PtyProcess sysop({"attach", "--pid", std::to_string(door)}, {{"XDG_RUNTIME_DIR", RuntimeDirectory(dir)}},
                              dir.path());
    const bool shown = bbs.WaitUntil([&] {
      sysop.Pump(0);
      return sysop.screen().Shows(25, 11, kSelection) && sysop.screen().Shows(2, 24, "Pixel");
    });
    EXPECT_TRUE(shown) << sysop.screen().Dump();
    sysop.Type(harness::keys::kF7);
    EXPECT_TRUE(bbs.WaitUntil([&] {
      sysop.Pump(0);
      return sysop.screen().Contains("Time Left : 50");
    })) << sysop.screen().Dump();
    sysop.Type("\x1d");  // Ctrl-]: detached, the door goes on
    EXPECT_TRUE(sysop.WaitExit(5000));
  };
  const std::string received = CallOnBbsPty(dir, {"door.cfg"}, {{"QUILLORY_COM1", "stdio"}}, attach);
  EXPECT_EQ(Printable(received), Printable(CallOverSocket(false)));
}

// (b) The same BBS writing DOOR32.SYS with comm type 0 for its remote
// caller, and a DOOR.SYS that names COM0: (a local call by the drop file):
// the terminal is COM1's line, so the call is served there as a remote
// call, never as a local log-on with the sysop's keys.
TEST(DoorOnBbsPty, LocalDropFileOnTheCallersPtyIsARemoteCall) {
  {
    ScratchDir dir;
    dir.Write("door.cfg", harness::ConfigText("DOOR32", dir.path()));
    dir.Write("DOOR32.SYS", Door32Sys("0", "1", "Pixel"));
    const std::string received = CallOnBbsPty(dir, {"door.cfg"}, {{"QUILLORY_COM1", "stdio"}});
    EXPECT_EQ(Printable(received), Printable(CallOverSocket(true)));
  }
  {
    ScratchDir dir;
    harness::WriteDoorSysCall(dir, Pixel("COM0:", "0"));
    // The line's kind in another case is the same line on the same pty.
    const std::string received = CallOnBbsPty(dir, {"door.cfg"}, {{"QUILLORY_COM1", "STDIO"}});
    EXPECT_EQ(Printable(received), Printable(CallOverSocket(false)));
  }
}

// A door ended by a signal in the middle of the call gives the caller's
// pty its settings back all the same.
TEST(DoorOnBbsPty, SignalEndGivesThePtyItsSettingsBack) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    harness::WriteDoorSysCall(dir, Pixel());
    auto env = DoorEnv(dir);
    env.emplace_back("QUILLORY_COM1", "stdio");
    PtyBbs bbs(dir.path(), {{{"door.cfg"}, env, -1}}, ScreenKind::kCaller);
    termios before{}, after{};
    ASSERT_TRUE(bbs.Settings(before));
    const pid_t door = bbs.StartNext();
    ASSERT_TRUE(bbs.WaitUntil([&] { return bbs.screen().Shows(25, 11, kSelection); })) << bbs.screen().Dump();
    kill(door, signal);
    ASSERT_TRUE(bbs.WaitUntil([&] { return bbs.Exited(door); }));
    EXPECT_EQ(bbs.ExitCode(door), 0);
    ASSERT_TRUE(bbs.Settings(after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

// A local log-on needs the sysop's own terminal: on a caller's pty it ends
// at once, with nothing sent there.
TEST(DoorOnBbsPty, NoLocalLogonOnTheCallersPty) {
  ScratchDir dir;
  harness::WriteLocalConfig(dir);
  auto env = DoorEnv(dir);
  env.emplace_back("QUILLORY_COM1", "stdio");
  PtyBbs bbs(dir.path(), {{{"door.cfg", "/L"}, env, -1}}, ScreenKind::kCaller);
  const pid_t door = bbs.StartNext();
  ASSERT_TRUE(bbs.WaitUntil([&] { return bbs.Exited(door); }));
  bbs.Pump(50);
  EXPECT_EQ(bbs.ExitCode(door), 0);
  EXPECT_EQ(Printable(bbs.output()), "");
}

// (c) A BBS that appends the node number and the socket handle to the
// door's command (`quillory door.cfg 1 4`): the node number is read as the
// IRQ, and the emulated port follows it, so the caller is heard; a number
// no port can use (IRQ 2, the cascade) or one that the line's own ",irq="
// contradicts ends the door at once with a message naming it.
TEST(DoorOnBbsPty, NodeAndHandleAppendedNeverLeaveTheDoorDeaf) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("DOOR32", dir.path()));
  dir.Write("DOOR32.SYS", Door32Sys("2", "1", "Pixel"));
  for (const char* node : {"1", "3", "9", "15"}) {
    SCOPED_TRACE(node);
    DoorSetup setup;
    setup.args = {"door.cfg", node, "4"};
    setup.line = CallerLine::kSocketPair;
    setup.lineByHandle = true;
    setup.env = DoorEnv(dir);
    DoorRun door(dir, setup);
    ASSERT_TRUE(door.WaitCaller(25, 11, kSelection)) << door.Describe();
    for (const HotKey& key : kHotKeys) door.CallerTypes(key.bytes);
    door.Pump(500);
    EXPECT_FALSE(door.exited());
    door.CallerTypes("Q");
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_TRUE(door.caller().Contains(kGoodbye)) << door.Describe();
    EXPECT_FALSE(ShellRan(dir));
  }
  struct Refused {
    const char* argument;
    const char* comSetting;
    const char* message;
  };
  const Refused refused[] = {
      {"2", "", "ERROR: Argument 2 gives IRQ 2, the cascade; no port can use it!"},
      {"1", "door32,irq=5", "ERROR: Argument 2 gives IRQ 1, not the IRQ of COM1's line!"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.argument);
    DoorSetup setup;
    setup.args = {"door.cfg", c.argument, "4"};
    setup.line = CallerLine::kSocketPair;
    setup.lineByHandle = true;
    setup.env = DoorEnv(dir);
    if (*c.comSetting != '\0') setup.env.emplace_back("QUILLORY_COM1", c.comSetting);
    DoorRun door(dir, setup);
    ASSERT_TRUE(door.WaitExit()) << door.Describe();
    EXPECT_EQ(door.exitCode(), 0);
    EXPECT_TRUE(door.sysop().Contains(c.message)) << door.Describe();
    EXPECT_EQ(door.callerRawBytes(), "");
  }
}

// A caller on a socket, read as a BBS caller's terminal shows it.
struct SocketCaller {
  int fd = -1;
  std::string bytes;
  VirtualScreen screen{ScreenKind::kCaller};
  void Pump() {
    char buffer[65536];
    struct pollfd p {fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      bytes.append(buffer, static_cast<size_t>(n));
      screen.Feed(std::string(buffer, static_cast<size_t>(n)));
    }
  }
  void Types(const std::string& keys) {
    ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

// (e) A BBS in the foreground of the sysop's terminal starts the doors of
// two nodes there, each with its caller's socket as DOOR32.SYS's handle:
// the first door shows the terminal; the second runs without one
// (attachable) and says so once; the sysop's keys act on the first alone,
// and both callers are served.
TEST(DoorOnBbsPty, TwoDoorsOnOneTerminalOnlyOneShowsIt) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("DOOR32", dir.path()));
  dir.Write("node1/DOOR32.SYS", Door32Sys("2", "1", "Alpha"));
  dir.Write("node2/DOOR32.SYS", Door32Sys("2", "2", "Beta"));
  int alphaLine[2], betaLine[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, alphaLine), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, betaLine), 0);
  SocketCaller alpha, beta;
  alpha.fd = alphaLine[0];
  beta.fd = betaLine[0];
  const auto env = DoorEnv(dir);
  PtyBbs bbs(dir.path(),
             {{{"door.cfg", "/D:" + dir.path() + "/node1"}, env, alphaLine[1]},
              {{"door.cfg", "/D:" + dir.path() + "/node2"}, env, betaLine[1]}},
             ScreenKind::kSysop);
  close(alphaLine[1]);
  close(betaLine[1]);
  auto pumpUntil = [&](const std::function<bool()>& done, int guardMs = 20000) {
    return bbs.WaitUntil(
        [&] {
          alpha.Pump();
          beta.Pump();
          return done();
        },
        guardMs);
  };
  const pid_t first = bbs.StartNext();
  ASSERT_TRUE(pumpUntil([&] { return bbs.screen().Shows(2, 24, "Alpha") && alpha.screen.Shows(25, 11, kSelection); }))
      << bbs.screen().Dump();
  const pid_t second = bbs.StartNext();
  ASSERT_TRUE(pumpUntil([&] { return beta.screen.Shows(25, 11, kSelection); })) << beta.screen.Dump();
  const std::string notice = "quillory: this terminal is the console of another door (process " +
                             std::to_string(first) + "); this door runs without a terminal: quillory attach --pid " +
                             std::to_string(second) + " watches it.";
  EXPECT_NE(bbs.output().find(notice), std::string::npos) << Printable(bbs.output());
  // The first door draws its screen anew over the notice.
  EXPECT_TRUE(pumpUntil([&] { return !bbs.screen().Contains("quillory:"); })) << bbs.screen().Dump();

  for (const HotKey& key : kHotKeys) {
    alpha.Types(key.bytes);
    beta.Types(key.bytes);
  }
  pumpUntil([] { return false; }, 1000);
  EXPECT_FALSE(bbs.Exited(first));
  EXPECT_FALSE(bbs.Exited(second));
  EXPECT_FALSE(ShellRan(dir));

  // The sysop's F7 gives the first door's caller 5 minutes more; F9 ends
  // that door alone.
  bbs.Type(harness::keys::kF7);
  EXPECT_TRUE(pumpUntil([&] { return bbs.screen().Contains("Time Left : 47"); })) << bbs.screen().Dump();
  bbs.Type(harness::keys::kF9);
  ASSERT_TRUE(pumpUntil([&] { return bbs.Exited(first); }));
  EXPECT_FALSE(bbs.Exited(second));
  beta.Types("Q");
  ASSERT_TRUE(pumpUntil([&] { return bbs.Exited(second); })) << beta.screen.Dump();
  EXPECT_EQ(bbs.ExitCode(second), 0);
  EXPECT_TRUE(beta.screen.Contains(kGoodbye)) << beta.screen.Dump();
  // Nothing of the second door's reached the terminal but its notice.
  std::string shown = bbs.output();
  shown.erase(shown.find(notice), notice.size());
  EXPECT_EQ(shown.find("Beta"), std::string::npos);
  EXPECT_EQ(shown.find("Thanks for calling"), std::string::npos);
  ExpectNothingOfTheSysops(alpha.bytes);
  ExpectNothingOfTheSysops(beta.bytes);
  close(alpha.fd);
  close(beta.fd);
}

}  // namespace
