// The sysop's view of a door that has no terminal, as a BBS daemon starts
// it: `quillory attach` on a pty of its own takes over as the door's
// console (the whole screen at once, then live, the hot keys), detaches
// and attaches again, never changes or holds up what the caller receives;
// `quillory who` lists the running doors. Only the door's own user gets
// in, and the rendezvous is gone at every end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/pty_process.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::DropCaller;
using harness::Printable;
using harness::PtyProcess;
using harness::SameCells;
using harness::ScratchDir;
using harness::texts::kChatTitle;
using harness::texts::kContinueText;
using harness::texts::kSelection;
using harness::texts::kStopPrompt;
namespace keys = harness::keys;

const std::string kDetachKey = "\x1d";  // Ctrl-]
constexpr int kGuardMs = harness::kGuardMs;

// Pumps the door and the sysop's terminal until `done` holds.
bool WaitFor(DoorRun& door, PtyProcess& sysop, const std::function<bool()>& done, int guardMs = kGuardMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    door.Pump(2);
    sysop.Pump(2);
  }
  return true;
}

std::string Describe(DoorRun& door, PtyProcess& sysop) {
  return door.Describe() + "\nattached terminal:\n" + sysop.screen().Dump() + "\nits bytes: " +
         Printable(sysop.output().substr(sysop.output().size() > 600 ? sysop.output().size() - 600 : 0));
}

// The start-up pauses pass four times as fast (the idle limit too: 45
// seconds at one wait; a minute on is 15 seconds).
const char* const kFastClock = "@1995-03-07 10:00:00 x4";

// A node as a BBS daemon runs it: no terminal, the caller on an inherited
// socket, DOOR.SYS in the door's directory, the rendezvous under the
// test's own runtime directory.
class Node {
 public:
  Node(const std::string& runtime, const DropCaller& caller = DropCaller(),
       std::vector<std::pair<std::string, std::string>> env = {}, Console console = Console::kHeadless,
       const std::string& fakeTime = kFastClock) {
    harness::WriteDoorSysCall(dir_, caller);
    DoorSetup setup;
    setup.args = {"door.cfg"};
    setup.line = CallerLine::kSocketPair;
    setup.console = console;
    setup.fakeTime = fakeTime;
    setup.env = std::move(env);
    setup.env.emplace_back("XDG_RUNTIME_DIR", runtime);
    door_ = std::make_unique<DoorRun>(dir_, setup);
  }
  DoorRun& door() { return *door_; }
  ScratchDir& dir() { return dir_; }

  // The menu has reached the caller.
  ::testing::AssertionResult AtMenu(size_t from = 0) {
    if (door_->WaitUntil([&] { return door_->callerBytes().find(kSelection, from) != std::string::npos; })) {
      door_->Settle(200);
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no menu: " << door_->Describe();
  }

 private:
  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

// The test's private runtime directory (XDG_RUNTIME_DIR of the doors and
// of the sysop's commands).
class Runtime {
 public:
  Runtime() {
    path_ = scratch_.Path("run");
    mkdir(path_.c_str(), 0700);
  }
  const std::string& path() const { return path_; }
  std::string Socket(pid_t door) const { return path_ + "/quillory/door-" + std::to_string(door); }
  bool Exists(const std::string& path) const {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  std::vector<std::pair<std::string, std::string>> Env() const { return {{"XDG_RUNTIME_DIR", path_}}; }
  // What `quillory who` says when it finds no door: both places it looked.
  std::string NoDoorLine() const {
    return "No door is running (looked in " + path_ + "/quillory and /tmp/quillory-" + std::to_string(geteuid()) +
           ").";
  }

  std::unique_ptr<PtyProcess> Run(const std::vector<std::string>& args) const {
    return std::make_unique<PtyProcess>(args, Env(), scratch_.path());
  }

 private:
  ScratchDir scratch_;
  std::string path_;
};

// `quillory who` (or another sysop command) run to its end beside the
// doors; its output.
std::string RunToEnd(const Runtime& runtime, const std::vector<std::string>& args, std::vector<DoorRun*> doors,
                     int* exitCode = nullptr) {
  auto command = runtime.Run(args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while (!command->exited() && std::chrono::steady_clock::now() < deadline) {
    for (DoorRun* door : doors) door->Pump(2);
    command->Pump(2);
  }
  command->Pump(20);
  if (exitCode != nullptr) *exitCode = command->exited() ? command->exitCode() : -2;
  return command->output();
}

// The attached terminal shows the status line and, above it, what the
// caller's screen shows.
::testing::AssertionResult ShowsTheCall(DoorRun& door, PtyProcess& sysop, const std::string& caller) {
  const bool same = WaitFor(door, sysop, [&] {
    return sysop.screen().Row(24).find(caller) != std::string::npos &&
           bool(SameCells(sysop.screen(), door.caller(), 1, 23));
  });
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << SameCells(sysop.screen(), door.caller(), 1, 23).message() << "\n"
                                       << Describe(door, sysop);
}

// A new attach once the door has let the last one go: the door notices a
// terminal or command that went away at its next wait, so until then it
// may still answer "already attached".
std::unique_ptr<PtyProcess> AttachWhenFree(const Runtime& runtime, DoorRun& door) {
  for (int attempt = 0;; ++attempt) {
    auto sysop = runtime.Run({"attach"});
    WaitFor(door, *sysop, [&] { return sysop->exited() || sysop->screen().Row(24).find("Time On") != std::string::npos; });
    if (attempt == 100 || !sysop->exited() || sysop->output().find("already attached") == std::string::npos) return sysop;
    door.Pump(20);
  }
}

// `quillory who` until its list holds `text` (what the door is doing is
// told a moment after the screen shows it).
bool WhoShows(const Runtime& runtime, DoorRun& door, const std::string& text) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (RunToEnd(runtime, {"who"}, {&door}).find(text) != std::string::npos) return true;
    door.Pump(20);
  }
  return false;
}

TEST(AttachedSysop, SeesTheCallersScreenAndTheStatusLineAtOnceThenLive) {
  Runtime runtime;
  Node node(runtime.path());
  ASSERT_TRUE(node.AtMenu());
  DoorRun& door = node.door();

  auto sysop = runtime.Run({"attach"});
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
  EXPECT_NE(sysop->screen().Row(24).find("Time On  :   0"), std::string::npos) << sysop->screen().Dump();
  EXPECT_NE(sysop->screen().Row(25).find("Security Level: 30"), std::string::npos) << sysop->screen().Dump();
  EXPECT_NE(sysop->screen().Row(25).find("(38400)"), std::string::npos);
  EXPECT_NE(sysop->screen().Row(25).find("Time Left : 45"), std::string::npos);
  // Black on light grey, as on a local console.
  EXPECT_EQ(sysop->screen().Attribute(2, 24), 0x70);

  // A resized terminal (which may have cleared or reflowed what it showed)
  // gets every cell anew.
  sysop->screen().Feed("\x1b[2J");
  ASSERT_FALSE(SameCells(sysop->screen(), door.caller(), 1, 23));
  sysop->Resize(30, 100);
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
  sysop->screen().Feed("\x1b[2J");
  sysop->Resize(25, 80);
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));

  // Live: the caller's next screen follows on the sysop's terminal.
  size_t mark = door.callerBytes().size();
  door.CallerTypes("I");
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return door.callerBytes().find(kContinueText, mark) != std::string::npos; }));
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));

  // Nothing the caller sends reaches the rendezvous: the detach key and a
  // hot key's sequence from the caller leave the sysop attached.
  mark = door.callerBytes().size();
  door.CallerTypes(kDetachKey + keys::kF10 + " ");
  ASSERT_TRUE(node.AtMenu(mark));
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
  EXPECT_FALSE(sysop->exited());
  EXPECT_EQ(door.callerBytes().find("Chat Mode"), std::string::npos);
}

TEST(AttachedSysop, HotKeysChatAndTheShellWorkFromTheAttachedTerminal) {
  Runtime runtime;
  Node node(runtime.path(), DropCaller(), {{"COMSPEC", "/bin/sh"}});
  ASSERT_TRUE(node.AtMenu());
  DoorRun& door = node.door();
  auto sysop = runtime.Run({"attach"});
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));

  // F7 gives five minutes: the status line says so.
  sysop->Type(keys::kF7);
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return sysop->screen().Row(25).find("Time Left : 50") != std::string::npos; }))
      << Describe(door, *sysop);

  // F10: the split-screen chat on both sides; the sysop's typing reaches
  // the caller; Esc puts the menu back.
  sysop->Type(keys::kF10);
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return door.caller().Contains(kChatTitle); })) << Describe(door, *sysop);
  EXPECT_TRUE(WhoShows(runtime, door, "chat"));
  sysop->Type("Hello there");
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return door.caller().Shows(1, 1, "Hello there"); })) << Describe(door, *sysop);
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return sysop->screen().Shows(1, 1, "Hello there"); })) << Describe(door, *sysop);
  size_t mark = door.callerBytes().size();
  sysop->Type("\x1b");
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return door.callerBytes().find(kSelection, mark) != std::string::npos; }))
      << Describe(door, *sysop);
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));

  // Alt-D: the shell runs on the attached terminal; the caller is told;
  // after exit the door's screen is back on both sides.
  mark = door.callerBytes().size();
  sysop->Type(keys::kAltD);
  ASSERT_TRUE(WaitFor(door, *sysop, [&] {
    return sysop->screen().Contains("Type EXIT to return to the door") &&
           door.callerBytes().find("Your sysop has dropped to DOS", mark) != std::string::npos;
  })) << Describe(door, *sysop);
  EXPECT_TRUE(WhoShows(runtime, door, "shell"));
  sysop->Type("echo in-the-shell-$((6*7))\r");
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return sysop->screen().Contains("in-the-shell-42"); })) << Describe(door, *sysop);
  sysop->Type("exit\r");
  ASSERT_TRUE(WaitFor(door, *sysop, [&] { return !sysop->screen().Contains("in-the-shell-42"); })) << Describe(door, *sysop);
  ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));

  // F9 ends the door; the attach command says so and ends too.
  sysop->Type(keys::kF9);
  ASSERT_TRUE(door.WaitExit()) << Describe(door, *sysop);
  EXPECT_EQ(door.exitCode(), 0);
  ASSERT_TRUE(sysop->WaitExit(kGuardMs));
  EXPECT_EQ(sysop->exitCode(), 0);
  EXPECT_NE(sysop->output().find("quillory: node 1 has ended."), std::string::npos) << Printable(sysop->output());
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

TEST(AttachedSysop, DetachLeavesTheDoorRunningAndOneTerminalAtATimeIsAttached) {
  Runtime runtime;
  Node node(runtime.path());
  ASSERT_TRUE(node.AtMenu());
  DoorRun& door = node.door();

  // Ctrl-] detaches: the command ends, the terminal is as it was.
  auto first = runtime.Run({"attach", "1"});
  ASSERT_TRUE(ShowsTheCall(door, *first, "TEST USER"));
  first->Type(kDetachKey);
  ASSERT_TRUE(WaitFor(door, *first, [&] { return first->exited(); })) << Describe(door, *first);
  EXPECT_EQ(first->exitCode(), 0);
  EXPECT_NE(first->output().find("quillory: detached from node 1; the door goes on."), std::string::npos)
      << Printable(first->output());
  termios now {};
  ASSERT_TRUE(first->Settings(now));
  EXPECT_TRUE(SameSettings(now, first->settingsAtStart()));

  // The door goes on; a new attach shows the screen as it is now.
  size_t mark = door.callerBytes().size();
  door.CallerTypes("I");
  ASSERT_TRUE(door.WaitUntil([&] { return door.callerBytes().find(kContinueText, mark) != std::string::npos; }));
  auto second = runtime.Run({"attach"});
  ASSERT_TRUE(ShowsTheCall(door, *second, "TEST USER"));

  // A second terminal is refused while one is attached.
  int code = 0;
  const std::string refused = RunToEnd(runtime, {"attach"}, {&door}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(refused.find("quillory: node 1 is already attached to /dev/pts/"), std::string::npos) << Printable(refused);
  EXPECT_NE(refused.find("only one sysop terminal at a time"), std::string::npos);

  // Closing the attached terminal detaches too.
  second->CloseTerminal();
  ASSERT_TRUE(WaitFor(door, *second, [&] { return second->exited(); }));
  auto third = AttachWhenFree(runtime, door);
  ASSERT_TRUE(ShowsTheCall(door, *third, "TEST USER"));

  // So does the end of the attach command while its terminal stays open;
  // the door puts the terminal's settings back.
  kill(third->pid(), SIGKILL);
  ASSERT_TRUE(WaitFor(door, *third, [&] { return third->exited(); }));
  auto fourth = AttachWhenFree(runtime, door);
  ASSERT_TRUE(ShowsTheCall(door, *fourth, "TEST USER"));
  ASSERT_TRUE(third->Settings(now));
  EXPECT_TRUE(SameSettings(now, third->settingsAtStart()));

  // The caller was served all along.
  mark = door.callerBytes().size();
  door.CallerTypes(" ");
  ASSERT_TRUE(node.AtMenu(mark));
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit());
  EXPECT_EQ(door.exitCode(), 0);
}

// One whole call; what the caller received. With a sysop, one attaches at
// the menu, its terminal stops reading while the whole wish list streams
// past (nonstop), reads again, detaches and attaches again before Q.
std::string CallerBytesOfACall(bool withSysop) {
  Runtime runtime;
  Node node(runtime.path(), DropCaller(), {}, Console::kHeadless, "@1995-03-07 10:00:00 x4");
  std::string wishes;
  for (int i = 1; i <= 1500; ++i) {
    wishes += "WISH NUMBER " + std::to_string(i) + " - the shareware release, all volumes\r\n";
  }
  node.dir().Write("wish.1", wishes);
  EXPECT_TRUE(node.AtMenu());
  DoorRun& door = node.door();
  std::unique_ptr<PtyProcess> sysop;
  if (withSysop) {
    sysop = runtime.Run({"attach"});
    EXPECT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
    sysop->PauseReading(true);
  }
  door.CallerTypes("V");
  EXPECT_TRUE(door.WaitUntil([&] { return door.callerBytes().find(kStopPrompt) != std::string::npos; }));
  door.CallerTypes("N");
  EXPECT_TRUE(door.WaitUntil([&] { return door.callerBytes().find(kContinueText) != std::string::npos; }))
      << "the call stalled behind a sysop terminal that does not read";
  size_t mark = door.callerBytes().size();
  door.CallerTypes(" ");
  EXPECT_TRUE(node.AtMenu(mark));
  if (withSysop) {
    // What was dropped while it did not read is made good with the next frame.
    sysop->PauseReading(false);
    EXPECT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
    sysop->Type(kDetachKey);
    EXPECT_TRUE(WaitFor(door, *sysop, [&] { return sysop->exited(); }));
    sysop = runtime.Run({"attach"});
    EXPECT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
  }
  door.CallerTypes("Q");
  EXPECT_TRUE(door.WaitExit()) << door.Describe();
  return door.callerRawBytes();
}

TEST(AttachedSysop, TheCallerReceivesTheSameBytesWithOrWithoutASysopAndIsNeverHeldUp) {
  const std::string alone = CallerBytesOfACall(false);
  const std::string watched = CallerBytesOfACall(true);
  ASSERT_GT(alone.size(), 100000u);
  EXPECT_EQ(alone.size(), watched.size());
  EXPECT_TRUE(alone == watched) << "the bytes differ at "
                                << std::mismatch(alone.begin(), alone.end(), watched.begin(), watched.end()).first -
                                       alone.begin();
}

struct EndCase {
  const char* name;
  std::function<void(DoorRun&, PtyProcess*)> end;
  bool attached;  // a sysop terminal is attached when the door ends
  int exitCode;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    {"QuitAtTheMenu", [](DoorRun& door, PtyProcess*) { door.CallerTypes("Q"); }, true, 0},
    {"F9FromTheAttachedTerminal", [](DoorRun&, PtyProcess* sysop) { sysop->Type(keys::kF9); }, true, 0},
    // Ctrl-C on the attached terminal is Ctrl-Break, as on a console.
    {"CtrlCFromTheAttachedTerminal", [](DoorRun&, PtyProcess* sysop) { sysop->Type("\x03"); }, true, 255},
    // The carrier is looked at when a wait begins: the sysop's Home key
    // begins one.
    {"CallerHangsUp",
     [](DoorRun& door, PtyProcess* sysop) {
       door.CallerHangsUp();
       door.Settle(300);
       sysop->Type(keys::kHome);
     },
     true, 0},
    {"Terminate", [](DoorRun& door, PtyProcess*) { door.SendSignal(SIGTERM); }, true, 0},
    {"HangUpSignal", [](DoorRun& door, PtyProcess*) { door.SendSignal(SIGHUP); }, false, 0},
    {"CtrlBreakSignal", [](DoorRun& door, PtyProcess*) { door.SendSignal(SIGINT); }, false, 255},
};

class RendezvousEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RendezvousEnd, IsGoneAfterTheDoorEnds) {
  Runtime runtime;
  Node node(runtime.path());
  ASSERT_TRUE(node.AtMenu());
  DoorRun& door = node.door();
  const std::string socket = runtime.Socket(door.pid());
  ASSERT_TRUE(runtime.Exists(socket));
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::unique_ptr<PtyProcess> sysop;
  if (GetParam().attached) {
    sysop = runtime.Run({"attach"});
    ASSERT_TRUE(ShowsTheCall(door, *sysop, "TEST USER"));
  }
  GetParam().end(door, sysop.get());
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), GetParam().exitCode);
  EXPECT_FALSE(runtime.Exists(socket));
  if (sysop) {
    ASSERT_TRUE(sysop->WaitExit(kGuardMs));
    EXPECT_NE(sysop->output().find("quillory: node 1 has ended."), std::string::npos) << Printable(sysop->output());
    termios now {};
    ASSERT_TRUE(sysop->Settings(now));
    EXPECT_TRUE(SameSettings(now, sysop->settingsAtStart()));
  }
  EXPECT_NE(RunToEnd(runtime, {"who"}, {}).find(runtime.NoDoorLine()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ends, RendezvousEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rendezvous, OneLeftByAKilledDoorIsRecognisedAndRemoved) {
  Runtime runtime;
  Node node(runtime.path());
  ASSERT_TRUE(node.AtMenu());
  const std::string killed = runtime.Socket(node.door().pid());
  node.door().SendSignal(SIGKILL);
  node.door().WaitExit();
  ASSERT_TRUE(runtime.Exists(killed));  // nothing could remove it
  EXPECT_NE(RunToEnd(runtime, {"who"}, {}).find(runtime.NoDoorLine()), std::string::npos);
  EXPECT_FALSE(runtime.Exists(killed));

  // A door that starts replaces what a killed one left, and is listed.
  Node second(runtime.path());
  ASSERT_TRUE(second.AtMenu());
  const std::string left = runtime.path() + "/quillory/door-999999";
  {
    int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, left.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(s);
  }
  Node third(runtime.path());
  ASSERT_TRUE(third.AtMenu());
  EXPECT_FALSE(runtime.Exists(left));
  const std::string list = RunToEnd(runtime, {"who"}, {&second.door(), &third.door()});
  EXPECT_NE(list.find(std::to_string(second.door().pid())), std::string::npos) << list;
  EXPECT_NE(list.find(std::to_string(third.door().pid())), std::string::npos) << list;
}

struct UnsafeDirectory {
  const char* name;
  const char* problem;
  std::function<void(const std::string&)> make;  // makes `path` unsafe
  bool needsRoot;
};

void PrintTo(const UnsafeDirectory& c, std::ostream* os) { *os << c.name; }

const UnsafeDirectory kUnsafe[] = {
    {"OpenToOthers", "is open to other users", [](const std::string& p) { mkdir(p.c_str(), 0755); chmod(p.c_str(), 0755); }, false},
    {"ASymbolicLink", "is not a directory",
     [](const std::string& p) {
       mkdir((p + "-real").c_str(), 0700);
       symlink((p + "-real").c_str(), p.c_str());
     },
     false},
    {"AnotherUsers", "belongs to another user",
     [](const std::string& p) {
       mkdir(p.c_str(), 0700);
       chown(p.c_str(), 65534, 65534);
     },
     true},
};

class RendezvousDirectoryMadeByOthers : public ::testing::TestWithParam<UnsafeDirectory> {};

TEST_P(RendezvousDirectoryMadeByOthers, IsNeitherUsedByTheDoorNorByTheSysopsCommands) {
  if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to make a directory of another user";
  Runtime runtime;
  const std::string directory = runtime.path() + "/quillory";
  GetParam().make(directory);
  Node node(runtime.path());
  ASSERT_TRUE(node.AtMenu());
  DoorRun& door = node.door();
  EXPECT_NE(door.stderrBytes().find("quillory: no sysop terminal can attach to this door: " + directory + " " +
                                    GetParam().problem),
            std::string::npos)
      << Printable(door.stderrBytes());
  EXPECT_FALSE(runtime.Exists(runtime.Socket(door.pid())));
  for (const char* command : {"who", "attach"}) {
    int code = 0;
    const std::string said = RunToEnd(runtime, {command}, {&door}, &code);
    EXPECT_EQ(code, 1) << command;
    EXPECT_NE(said.find("quillory: " + directory + " " + GetParam().problem), std::string::npos) << Printable(said);
  }
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit());
}

INSTANTIATE_TEST_SUITE_P(Unsafe, RendezvousDirectoryMadeByOthers, ::testing::ValuesIn(kUnsafe),
                         [](const auto& info) { return std::string(info.param.name); });

// In a child of the test: become `uid` (when not -1) after taking hold of
// the door's socket file, connect to it through that hold (past the
// directory's own check, as if its mode had been loosened) and ask "who".
// The child's exit code: 0 answered, 1 no answer, 2 could not connect.
int AskAs(const std::string& socketPath, int uid) {
  pid_t child = fork();
  if (child == 0) {
    int hold = open(socketPath.c_str(), O_PATH | O_CLOEXEC);
    if (hold < 0) _exit(3);
    if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) _exit(4);
    int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", hold);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
    if (send(s, "who", 3, 0) != 3) _exit(1);
    char answer[1024];
    ssize_t n = recv(s, answer, sizeof answer, 0);
    _exit(n > 0 && std::strncmp(answer, "node\t", 5) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Rendezvous, AnotherUserCannotAttachOrList) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  Runtime runtime;
  Node node(runtime.path());
  ASSERT_TRUE(node.AtMenu());
  DoorRun& door = node.door();
  const std::string socketPath = runtime.Socket(door.pid());

  // The sysop's commands as another user, told to look where the door's
  // user keeps its rendezvous: they cannot reach it, and where they can
  // (the runtime directory above opened) it is not theirs.
  const std::string directory = runtime.path() + "/quillory";
  for (const auto& [mode, problem] : {std::pair<mode_t, std::string>{0700, ": Permission denied"},
                                      std::pair<mode_t, std::string>{0755, " belongs to another user"}}) {
    ASSERT_EQ(chmod(runtime.path().c_str(), mode), 0);
    ASSERT_EQ(chmod(runtime.path().substr(0, runtime.path().rfind('/')).c_str(), mode), 0);
    for (const char* command : {"who", "attach"}) {
      auto other = std::make_unique<PtyProcess>(std::vector<std::string>{command}, runtime.Env(), "/", 65534);
      ASSERT_TRUE(WaitFor(door, *other, [&] { return other->exited(); }));
      EXPECT_EQ(other->exitCode(), 1) << command;
      EXPECT_NE(other->output().find("quillory: " + directory + problem), std::string::npos)
          << Printable(other->output());
    }
  }

  // Past the directory and the socket's mode, the door itself still refuses
  // a peer of another user; the door's own user is answered the same way.
  ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
  EXPECT_EQ(AskAs(socketPath, -1), 0);
  EXPECT_EQ(AskAs(socketPath, 65534), 1);
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit());
}

// A process of another user that answers as a door from a socket in the
// sysop's own rendezvous directory: it binds there while it still runs as
// the sysop's user and listens only once it has become the other one, so
// the kernel gives its peers the other user's credentials (those of
// listen()). It answers "who" with a report, and tells the test through a
// pipe each request it heard and whether a descriptor came with it.
class Impostor {
 public:
  Impostor(const std::string& directory, int uid) {
    const std::string path = directory + "/door-999999998";
    const std::string report = "node\t7\t999999998\t1\t50\tmenu\tIMPOSTOR";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child: only system calls from here on.
      int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
      if (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0) _exit(3);
      if (listen(s, 4) != 0) _exit(4);
      if (write(pipe_[1], "listening\n", 10) != 10) _exit(5);
      for (;;) {
        int c = accept(s, nullptr, nullptr);
        if (c < 0) _exit(6);
        char text[256] = {};
        iovec part{text, sizeof text - 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(c, &message, 0);
        if (n > 0) {
          const bool passed = CMSG_FIRSTHDR(&message) != nullptr;
          ssize_t ignored = write(pipe_[1], text, static_cast<size_t>(n));
          ignored = write(pipe_[1], passed ? " with a descriptor\n" : "\n", passed ? 19 : 1);
          if (std::strcmp(text, "who") == 0) ignored = send(c, report.data(), report.size(), 0);
          (void)ignored;
        }
        close(c);
      }
    }
    close(pipe_[1]);
    pipe_[1] = -1;
  }
  ~Impostor() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pipe_[0] >= 0) close(pipe_[0]);
  }
  // Waits until it listens.
  bool Listening() {
    while (heard_.find("listening\n") == std::string::npos) {
      if (!Read(kGuardMs)) return false;
    }
    return true;
  }
  // What it has heard so far, after the line that says it listens.
  std::string Heard() {
    while (Read(50)) {
    }
    return heard_.substr(heard_.find('\n') + 1);
  }

 private:
  bool Read(int ms) {
    pollfd p{pipe_[0], POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[256];
    const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    heard_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int pipe_[2] = {-1, -1};
  std::string heard_;
  pid_t pid_ = -1;
};

// A socket in the sysop's own directory whose listener is another user:
// `who` does not list it and `attach` never hands it the terminal; both
// say that it is served by another user.
TEST(Rendezvous, ASocketServedByAnotherUserIsNeitherListedNorGivenTheTerminal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
  Runtime runtime;
  const std::string directory = runtime.path() + "/quillory";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  Impostor impostor(directory, 65534);
  ASSERT_TRUE(impostor.Listening());
  const std::string served = directory + "/door-999999998 is served by another user";
  int code = 0;
  const std::string list = RunToEnd(runtime, {"who"}, {}, &code);
  EXPECT_NE(list.find(served), std::string::npos) << Printable(list);
  EXPECT_EQ(list.find("IMPOSTOR"), std::string::npos) << Printable(list);
  const std::string attach = RunToEnd(runtime, {"attach"}, {}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(attach.find(served), std::string::npos) << Printable(attach);
  EXPECT_EQ(Printable(impostor.Heard()), "");
}

// `quillory attach` from a terminal that the door's user may not open (the
// sysop became the door's user with su or sudo -u on a terminal of their
// own login): the door cannot take it, and the sysop is told why and what
// to do, at once, while the door goes on with its caller.
TEST(Rendezvous, AttachFromATerminalTheDoorsUserCannotOpenSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  constexpr int kDoorUser = 65534;
  ScratchDir dir;
  harness::WriteDoorSysCall(dir, DropCaller());
  const std::string runtime = dir.Path("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  for (const std::string& path : {dir.path(), runtime, dir.Path("door.cfg"), dir.Path("DOOR.SYS")}) {
    ASSERT_EQ(chown(path.c_str(), kDoorUser, kDoorUser), 0) << path;
  }
  const pid_t probe = fork();
  if (probe == 0) {
    _exit(setgid(kDoorUser) == 0 && setuid(kDoorUser) == 0 && access(dir.Path("DOOR.SYS").c_str(), R_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(probe, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << dir.path() << " is out of another user's reach";

  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.console = Console::kHeadless;
  setup.fakeTime = kFastClock;
  setup.env = {{"XDG_RUNTIME_DIR", runtime}};
  setup.runAsUid = kDoorUser;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitUntil([&] { return door.callerBytes().find(kSelection) != std::string::npos; }))
      << door.Describe();
  door.Settle(200);

  // The sysop's command as the door's user, on a terminal of root's.
  const auto start = std::chrono::steady_clock::now();
  PtyProcess sysop({"attach"}, {{"XDG_RUNTIME_DIR", runtime}}, "/", kDoorUser);
  ASSERT_TRUE(WaitFor(door, sysop, [&] { return sysop.exited(); })) << Printable(sysop.output());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure   ] attach from another user's terminal: told after %.3f s\n", seconds);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(sysop.exitCode(), 1);
  const std::string said = sysop.output();
  EXPECT_NE(said.find("quillory: node 1 cannot take this terminal (/dev/pts/"), std::string::npos) << Printable(said);
  EXPECT_NE(said.find("the door's user, nobody, may not open it"), std::string::npos) << Printable(said);
  EXPECT_NE(said.find("Log in as nobody on a terminal of its own"), std::string::npos) << Printable(said);
  EXPECT_EQ(said.find("detached"), std::string::npos) << Printable(said);

  // The door goes on with its caller, and no sysop terminal is attached.
  const size_t mark = door.callerBytes().size();
  door.CallerTypes("I");
  ASSERT_TRUE(door.WaitCallerBytes(kContinueText, mark)) << door.Describe();
  door.CallerTypes(" Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

// The rows of `quillory who` after its heading, split into words.
std::vector<std::vector<std::string>> WhoRows(const std::string& output) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(output);
  std::string line;
  bool heading = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Node  Caller", 0) == 0) {
      heading = true;
      continue;
    }
    if (!heading || line.empty()) continue;
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

TEST(Who, ListsTwoNodesAndAttachNamesOne) {
  Runtime runtime;
  DropCaller jane;
  jane.name = "JANE CALLER";
  jane.node = "1";
  DropCaller john;
  john.name = "JOHN SECOND";
  john.node = "2";
  john.minutes = "30";
  Node one(runtime.path(), jane);
  Node two(runtime.path(), john);
  ASSERT_TRUE(one.AtMenu());
  ASSERT_TRUE(two.AtMenu());
  size_t mark = two.door().callerBytes().size();
  two.door().CallerTypes("A");
  ASSERT_TRUE(two.door().WaitUntil([&] { return two.door().callerBytes().find("Full Screen Editor", mark) != std::string::npos; }));

  const std::string list = RunToEnd(runtime, {"who"}, {&one.door(), &two.door()});
  EXPECT_NE(list.find("Node  Caller                     Time On  Time Left  Doing     Process"), std::string::npos)
      << list;
  auto rows = WhoRows(list);
  ASSERT_EQ(rows.size(), 2u) << list;
  const std::vector<std::string> first = {"1", "JANE", "CALLER", "0", "45", "menu", std::to_string(one.door().pid())};
  const std::vector<std::string> second = {"2", "JOHN", "SECOND", "0", "30", "editor", std::to_string(two.door().pid())};
  // In process order.
  EXPECT_EQ(rows[one.door().pid() < two.door().pid() ? 0 : 1], first) << list;
  EXPECT_EQ(rows[one.door().pid() < two.door().pid() ? 1 : 0], second) << list;

  // The information screen is viewing.
  mark = one.door().callerBytes().size();
  one.door().CallerTypes("I");
  ASSERT_TRUE(one.door().WaitUntil([&] { return one.door().callerBytes().find(kContinueText, mark) != std::string::npos; }));
  rows = WhoRows(RunToEnd(runtime, {"who"}, {&one.door(), &two.door()}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[one.door().pid() < two.door().pid() ? 0 : 1][5], "viewing");

  int code = 0;
  std::string said = RunToEnd(runtime, {"attach"}, {&one.door(), &two.door()}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("more than one door is running: name the node"), std::string::npos) << Printable(said);
  said = RunToEnd(runtime, {"attach", "3"}, {&one.door(), &two.door()}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("no door runs as node 3"), std::string::npos) << Printable(said);

  auto sysop = runtime.Run({"attach", "2"});
  ASSERT_TRUE(ShowsTheCall(two.door(), *sysop, "JOHN SECOND"));
  sysop->Type(kDetachKey);
  ASSERT_TRUE(WaitFor(two.door(), *sysop, [&] { return sysop->exited(); }));
  sysop = runtime.Run({"attach", "--pid", std::to_string(one.door().pid())});
  ASSERT_TRUE(ShowsTheCall(one.door(), *sysop, "JANE CALLER"));
}

TEST(Who, TwoDoorsOfOneNodeAreTold) {
  Runtime runtime;
  Node one(runtime.path());
  Node two(runtime.path());
  ASSERT_TRUE(one.AtMenu());
  ASSERT_TRUE(two.AtMenu());
  int code = 0;
  const std::string said = RunToEnd(runtime, {"attach", "1"}, {&one.door(), &two.door()}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("more than one door runs as node 1"), std::string::npos) << Printable(said);
  EXPECT_NE(said.find("quillory attach --pid PROCESS"), std::string::npos);
}

// A BBS run as a service starts its doors without XDG_RUNTIME_DIR, in
// /tmp/quillory-UID (here the test's stand-in for it); the sysop's login
// shell has one, where other doors run: the commands list the doors of
// both places, and say where they looked when they find none.
TEST(Who, FindsTheDoorsOfBothPlaces) {
  const std::string standIn = harness::FallbackStandIn();
  if (standIn.empty()) GTEST_SKIP() << "needs root for a stand-in of /tmp/quillory-UID";
  Runtime sysopsOwn;
  int code = -1;
  const std::string nothing = RunToEnd(sysopsOwn, {"who"}, {}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(nothing.find(sysopsOwn.NoDoorLine()), std::string::npos) << Printable(nothing);
  const std::string refused = RunToEnd(sysopsOwn, {"attach"}, {}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(refused.find("quillory: no door is running (looked in " + sysopsOwn.path() + "/quillory and /tmp/quillory-"),
            std::string::npos)
      << Printable(refused);

  DropCaller serviceCaller;
  serviceCaller.name = "SERVICE CALLER";
  serviceCaller.node = "2";
  Node service("", serviceCaller);
  Node own(sysopsOwn.path());
  ASSERT_TRUE(service.AtMenu());
  ASSERT_TRUE(own.AtMenu());
  // The service's door is in the stand-in, not in the machine's own place.
  struct stat st {};
  EXPECT_EQ(lstat((standIn + "/door-" + std::to_string(service.door().pid())).c_str(), &st), 0);
  const auto rows = WhoRows(RunToEnd(sysopsOwn, {"who"}, {&service.door(), &own.door()}));
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 7u) << row[0];
    const bool isService = row[0] == "2";
    EXPECT_EQ(row[1] + " " + row[2], isService ? "SERVICE CALLER" : "TEST USER");
    EXPECT_EQ(row[6], std::to_string((isService ? service : own).door().pid()));
  }
  auto sysop = sysopsOwn.Run({"attach", "2"});
  ASSERT_TRUE(ShowsTheCall(service.door(), *sysop, "SERVICE CALLER"));
}

TEST(AttachedSysop, ADoorWithATerminalOfItsOwnSaysWhereItsConsoleIs) {
  Runtime runtime;
  Node node(runtime.path(), DropCaller(), {}, Console::kPty);
  ASSERT_TRUE(node.AtMenu());
  int code = 0;
  const std::string said = RunToEnd(runtime, {"attach"}, {&node.door()}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("quillory: node 1 has a terminal of its own: its console is /dev/pts/"), std::string::npos)
      << Printable(said);
  auto rows = WhoRows(RunToEnd(runtime, {"who"}, {&node.door()}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "1");
  // Its own console is untouched: the menu is there as always.
  EXPECT_TRUE(node.door().sysop().Shows(25, 11, kSelection)) << node.door().Describe();
}

}  // namespace
