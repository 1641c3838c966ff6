// Every signal that ends the door ends it through the exit chain: exit code
// 0, the shut-down's colour reset last on the caller's line, rows 24 and 25
// blank, the sysop's terminal as it was, the BBS's socket left to the BBS.
// SIGPIPE is no end: the door goes on, and a caller on a pipe whose reader
// has gone is carrier loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

extern char** environ;

namespace {

using harness::BbsLineCopy;
using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::ScratchDir;
using harness::texts::kRuler;
using harness::texts::kSelection;
namespace keys = harness::keys;

const std::string kClock = "@1995-03-07 10:00:00 x4";

enum class Where { kMenu, kEditor, kStartupPause };

struct SignalCase {
  const char* name;
  int signal;
  Where where;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase kEnds[] = {
    {"SigquitAtTheMenu", SIGQUIT, Where::kMenu},
    {"Sigusr1AtTheMenu", SIGUSR1, Where::kMenu},
    {"Sigusr2AtTheMenu", SIGUSR2, Where::kMenu},
    {"SigalrmAtTheMenu", SIGALRM, Where::kMenu},
    {"SigvtalrmAtTheMenu", SIGVTALRM, Where::kMenu},
    {"SigprofAtTheMenu", SIGPROF, Where::kMenu},
    {"SigioAtTheMenu", SIGIO, Where::kMenu},
    {"SigpwrAtTheMenu", SIGPWR, Where::kMenu},
    {"SigxcpuAtTheMenu", SIGXCPU, Where::kMenu},
    {"SigrtminAtTheMenu", SIGRTMIN, Where::kMenu},
    {"SigrtmaxAtTheMenu", SIGRTMAX, Where::kMenu},
    {"SigquitInTheEditor", SIGQUIT, Where::kEditor},
    {"Sigusr1InTheEditor", SIGUSR1, Where::kEditor},
    {"SigalrmInTheStartupPause", SIGALRM, Where::kStartupPause},
    {"Sigusr2InTheStartupPause", SIGUSR2, Where::kStartupPause},
};

class SignalEnd : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEnd, RunsTheExitChainAndPutsTheTerminalBack) {
  const SignalCase& c = GetParam();
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  DoorRun door(dir, setup);
  BbsLineCopy bbs;
  ASSERT_EQ(bbs.Take(door.pid()), "");
  switch (c.where) {
    case Where::kStartupPause:
      ASSERT_TRUE(door.WaitSysopContains("Time Left")) << door.Describe();
      break;
    case Where::kMenu:
      ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
      break;
    case Where::kEditor:
      ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
      door.CallerTypes("A");
      ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
      door.CallerTypes("half a wi");
      ASSERT_TRUE(door.WaitCallerBytes("half a wi")) << door.Describe();
      break;
  }
  door.SendSignal(c.signal);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0);
  EXPECT_EQ(door.exitCode(), 0) << door.Describe();
  if (c.where == Where::kStartupPause) {
    EXPECT_FALSE(door.sysop().Contains(kSelection)) << door.Describe();
  }
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
  EXPECT_TRUE(harness::CallerGotColourResetLast(door));
  EXPECT_TRUE(harness::InheritedSocketLeftForTheBbs(door, bbs));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A SIGPIPE sent to the door is no end: the caller goes on at the menu.
TEST(SignalNoEnd, SigpipeLeavesTheCallGoingOn) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
  door.SendSignal(SIGPIPE);
  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
  EXPECT_FALSE(door.exited());
  door.TypeLocal(keys::kF9);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0);
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
}

// While the sysop's shell runs, its Ctrl-C and Ctrl-\ are its own: a SIGQUIT
// or SIGINT that reaches the door then is no end, and the door takes the
// sysop back when the shell ends.
TEST(SignalNoEnd, SigquitAndSigintDuringTheShellAreTheShells) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  setup.env = {{"COMSPEC", "/bin/sh"}, {"PS1", "sysop$ "}};
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
  door.TypeLocal(keys::kAltD);
  ASSERT_TRUE(door.WaitSysopContains("Type EXIT to return to the door.....")) << door.Describe();
  door.TypeLocal("kill -QUIT $PPID; kill -INT $PPID; echo sent$((6*7))\r");
  ASSERT_TRUE(door.WaitSysopContains("sent42")) << door.Describe();
  door.TypeLocal("exit\r");
  ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
  door.CallerTypes("A");
  ASSERT_TRUE(door.WaitCallerContains(kRuler)) << door.Describe();
  EXPECT_FALSE(door.exited());
  door.TypeLocal(keys::kF9);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.termSignal(), 0);
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_TRUE(harness::StatusRowsBlankAndTerminalRestored(door));
}

// Reads what arrives on `fd` until `text` is among it; false after the guard.
bool ReadUntil(int fd, std::string& into, const std::string& text, int guardMs = harness::kGuardMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (into.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// A stdio door on pipes, as a BBS that runs doors through pipes starts it,
// without a terminal: when the BBS's reading end of the output pipe goes
// away, the door's output finds the caller gone and the door ends at its
// next wait with the carrier loss (exit code 0, long before the idle
// limit), not by SIGPIPE.
TEST(SignalNoEnd, ACallerPipeWithoutReaderIsCarrierLoss) {
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  int input[2], output[2], errors[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no controlling terminal, the door runs headless.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The real clock: the start-up display's pauses take seven seconds.
  // Its rendezvous in the test's own runtime directory.
  std::vector<std::string> environment = {"QUILLORY_COM1=stdio",
                                          "XDG_RUNTIME_DIR=" + harness::TestRuntimeDirectory(dir)};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "QUILLORY_", 9) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) {
      environment.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = QUILLORY_BINARY, config = "door.cfg";
  char* argv[] = {binary.data(), config.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(input[0]);
  close(output[1]);
  close(errors[1]);

  // The BBS stops reading before the door writes: the start-up display's
  // output finds the pipe without reader, and the menu's wait, the first
  // one, sees the carrier gone.
  close(output[0]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::kGuardMs);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    usleep(10000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the door did not end when its caller's pipe lost its reader";
  }
  std::string stderrText;
  ReadUntil(errors[0], stderrText, std::string(1, '\0'), 200);  // whatever the door wrote there
  close(errors[0]);
  close(input[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << stderrText;
  EXPECT_EQ(WEXITSTATUS(status), 0) << stderrText;
}

// The signals whose default action dumps core and that no sanitizer takes
// (a bad system call, a trap) end the door as a crash does: by the signal
// itself, at once, with the sysop's terminal out of raw mode and the door's
// attach socket removed.
class SignalCrash : public ::testing::TestWithParam<int> {};

TEST_P(SignalCrash, PutsTheTerminalBackAndRemovesTheAttachSocket) {
  const int signal = GetParam();
  struct rlimit noCore {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);  // the door inherits it: no core file
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  const std::string runtime = dir.Path("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = CallerLine::kSocketPair;
  setup.fakeTime = kClock;
  setup.env = {{"XDG_RUNTIME_DIR", runtime}};
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitSysopContains(kSelection)) << door.Describe();
  const std::string socket = runtime + "/quillory/door-" + std::to_string(door.pid());
  struct stat st {};
  ASSERT_EQ(lstat(socket.c_str(), &st), 0);

  const auto start = std::chrono::steady_clock::now();
  door.SendSignal(signal);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure   ] %s: the door ended %.3f s after the signal\n", strsignal(signal), seconds);
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(door.termSignal(), signal);
  EXPECT_EQ(door.TerminalDifference(), "");
  EXPECT_NE(lstat(socket.c_str(), &st), 0) << socket << " is still there";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCrash, ::testing::Values(SIGSYS, SIGTRAP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
