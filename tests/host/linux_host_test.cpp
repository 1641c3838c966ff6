// The Linux host on a real terminal: each case runs in a child process
// whose controlling terminal is a pty that the test types on and reads.
#include "pc/linux/linux_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "pc/core/host.h"
#include "pc/pc.h"

namespace {

struct PtyRun {
  int exitCode = -1;
  std::string output;  // what the child drew on its terminal
  bool settingsBack = false;
};

bool InRawMode(int fd) {
  struct termios t {};
  return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
}

void Pump(int master, std::string& output, int ms) {
  struct pollfd p {master, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    output.append(buffer, static_cast<size_t>(n));
  }
}

// Runs `body` in a child on a fresh pty as its controlling terminal (or
// with no terminal when `withTerminal` is false). Once the child's host is
// made (its signal handlers installed, the terminal in raw mode) and the
// child says so on a pipe, `type` is given the pty's master to write on.
PtyRun RunOnPty(bool withTerminal, const std::function<int(pc::LinuxHost&)>& body,
                const std::function<void(int master, pid_t child)>& type = {}) {
  PtyRun run;
  int master = -1, slave = -1;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return run;
  struct termios before {};
  tcgetattr(slave, &before);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return run;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(master);
    close(slave);
    setsid();
    if (withTerminal) {
      int tty = open(name, O_RDWR);  // the session's controlling terminal
      if (tty < 0) _exit(90);
    }
    auto* host = new pc::LinuxHost();
    pc::SetHost(host);
    char program[] = "quillory";
    char* argv[] = {program, nullptr};
    pc::StartMachine(1, argv);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(91);
    close(ready[1]);
    _exit(body(*host));
  }
  close(ready[1]);
  close(slave);
  // Until the child has opened the pty, nobody holds its slave side: a poll
  // of the master returns at once as hung up (no wait on it holds), a byte
  // typed now is lost (a Ctrl-C becomes a signal to no process group), and
  // a signal sent now finds no handler yet. So the child's word is waited
  // for; an end of the pipe without it is a child that died early.
  struct pollfd readyPoll {ready[0], POLLIN, 0};
  char byte = 0;
  if (poll(&readyPoll, 1, 60000) == 1) {
    ssize_t got = read(ready[0], &byte, 1);
    (void)got;
  }
  close(ready[0]);
  if (type) type(master, child);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) Pump(master, run.output, 5);
  Pump(master, run.output, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  struct termios after {};
  tcgetattr(master, &after);
  run.settingsBack = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                     after.c_oflag == before.c_oflag && after.c_cflag == before.c_cflag;
  close(master);
  return run;
}

void Type(int master, const std::string& bytes) {
  ssize_t n = write(master, bytes.data(), bytes.size());
  (void)n;
}

TEST(LinuxHost, TerminalKeysArriveAsPcKeys) {
  PtyRun run = RunOnPty(
      true,
      [](pc::LinuxHost& host) -> int {
        const uint8_t expected[] = {0, 64, 0, 32, 'x', 27, 8, 13, 0, 72};
        for (size_t i = 0; i < sizeof expected; ++i) {
          if (host.ReadKey() != expected[i]) return static_cast<int>(10 + i);
        }
        return host.KeyWaiting() ? 2 : 0;
      },
      [](int master, pid_t) {
        Type(master, "\x1b[17~\x1b" "dx\x1b");
        usleep(200000);  // nothing follows the ESC: it stands alone
        Type(master, "\x7f\r\x1bOA");
      });
  EXPECT_EQ(run.exitCode, 0);
}

// A flood of BELs (a caller's, in chat or a displayed file) gives the sysop
// a short burst, not a thousand beeps; after a pause a BEL beeps again.
TEST(LinuxHost, BeepsOfAFloodAreFew) {
  PtyRun run = RunOnPty(true, [](pc::LinuxHost& host) -> int {
    for (int i = 0; i < 1000; ++i) host.Beep();
    host.Sleep(300);
    host.Beep();
    return 0;
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\a'), 4);
}

TEST(LinuxHost, CtrlCEndsADelayAsCtrlBreak) {
  PtyRun run = RunOnPty(
      true,
      [](pc::LinuxHost& host) -> int {
        uint64_t start = host.MonotonicMicros();
        host.Sleep(20000);
        bool early = host.MonotonicMicros() - start < 10000000;
        return host.TakePendingEnd() == 255 && early ? 0 : 1;
      },
      [](int master, pid_t) { Type(master, "\x03"); });
  EXPECT_EQ(run.exitCode, 0);
}

TEST(LinuxHost, HangUpAndTerminateEndWithZeroAndResizeRepaints) {
  for (int signal : {SIGHUP, SIGTERM}) {
    PtyRun run = RunOnPty(
        true,
        [](pc::LinuxHost& host) {
          uint64_t start = host.MonotonicMicros();
          host.Sleep(20000);
          bool early = host.MonotonicMicros() - start < 10000000;
          return host.TakePendingEnd() == 0 && host.TakePendingEnd() == -1 && early ? 0 : 1;
        },
        [signal](int, pid_t child) { kill(child, signal); });
    EXPECT_EQ(run.exitCode, 0) << signal;
  }
  PtyRun run = RunOnPty(
      true,
      [](pc::LinuxHost& host) {
        host.Sleep(0);  // the first full paint
        while (host.ReadKey() != 'q') {
        }
        return 0;
      },
      [](int master, pid_t child) {
        usleep(100000);
        kill(child, SIGWINCH);
        usleep(100000);
        Type(master, "q");
      });
  EXPECT_EQ(run.exitCode, 0);
  size_t first = run.output.find("\x1b[2J");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(run.output.find("\x1b[2J", first + 1), std::string::npos) << "no repaint after the resize";
}

TEST(LinuxHost, ExitDrawsTheScreenAndPutsTheTerminalBack) {
  PtyRun run = RunOnPty(true, [](pc::LinuxHost& host) -> int {
    TextAttribute = 0x1E;
    for (char c : std::string("Bye\x01")) ConsoleWriteChar(static_cast<uint8_t>(c));
    host.Exit(7);
    return 99;  // not reached
  });
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_TRUE(run.settingsBack);
  // The first draw clears and paints in full; the text in yellow on blue;
  // the smiley as its glyph; at the end the terminal's colours and cursor.
  EXPECT_EQ(run.output.find("\x1b[?7l\x1b[0m\x1b[H\x1b[2J"), 0u);
  size_t text = run.output.find("93;44mB");
  ASSERT_NE(text, std::string::npos) << testing::PrintToString(run.output.substr(run.output.size() - 120));
  EXPECT_NE(run.output.find("ye\u263A", text), std::string::npos);
  EXPECT_EQ(run.output.substr(run.output.size() - 15), "\x1b[0m\x1b[?25h\x1b[?7h");
}

TEST(LinuxHost, ProgramsRunOnTheTerminalInItsOwnSettings) {
  PtyRun run = RunOnPty(true, [](pc::LinuxHost& host) -> int {
    if (host.RunProgram("/nonexistent/shell", "") != 2) return 1;
    // The program sees cooked mode: stty reports icanon.
    if (host.RunProgram("/bin/sh", "-c stty|grep\t-q\t-w\ticanon") != 0) return 2;
    int tty = open("/dev/tty", O_RDWR);
    if (!InRawMode(tty)) return 3;  // raw again afterwards
    host.Exit(0);
    return 99;  // not reached
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.settingsBack);
}

TEST(LinuxHost, WithoutTerminalNothingIsDrawnAndNoKeyArrives) {
  PtyRun run = RunOnPty(false, [](pc::LinuxHost& host) -> int {
    if (host.HasTerminal()) return 1;
    ConsoleWriteChar('A');
    host.Sleep(1);
    host.WaitForInput(1);
    if (host.KeyWaiting()) return 2;
    if (host.RunProgram("/bin/true", "") != 2) return 3;
    host.Exit(0);
    return 99;  // not reached
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
}

TEST(LinuxHost, LineInputWakesTheWait) {
  PtyRun run = RunOnPty(true, [](pc::LinuxHost& host) -> int {
    host.WakeForLineInput();
    uint64_t start = host.MonotonicMicros();
    host.WaitForInput(20000);
    return host.MonotonicMicros() - start < 10000000 ? 0 : 1;
  });
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
