// Running a program on the sysop's terminal (the PC's EXEC): the terminal
// back in the settings it had before the door, the screen cleared below the
// console's cursor for the program, the program run directly (no shell command line is built from
// the text, so nothing in it is interpreted), and afterwards raw mode again
// and the door's screen repainted in full.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pc/core/machine.h"
#include "pc/linux/linux_host.h"
#include "pc/linux/signals.h"

namespace pc {
namespace {

constexpr int kDosFileNotFound = 2;
constexpr int kDosAccessDenied = 5;
constexpr int kDosBadFormat = 11;

int DosErrorOfExec(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return kDosAccessDenied;
    case ENOEXEC:
      return kDosBadFormat;
    default:
      return kDosFileNotFound;
  }
}

// The command tail as arguments: words between blanks, taken as they are.
std::vector<std::string> SplitTail(const char* tail) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Waits for the child; a hang-up or terminate meanwhile is passed on to it
// as a hang-up (the door ends once the program has ended).
void WaitForChild(pid_t child) {
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  bool forwarded = false;
  for (;;) {
    int status;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (linux_signals::EndPending() && !forwarded) {
      kill(child, SIGHUP);
      forwarded = true;
    }
    struct pollfd fds[2] = {{linux_signals::WakeFd(), POLLIN, 0}, {pidFd, POLLIN, 0}};
    // Without a pidfd (an old kernel) the child is looked at every 50 ms.
    poll(fds, 2, pidFd >= 0 ? -1 : 50);
    // A pending end stays recorded; the waits after the run see it.
    if (fds[0].revents != 0) linux_signals::DrainWake();
  }
  if (pidFd >= 0) close(pidFd);
}

// The program's argument vector: its name, then the tail's words (`words`
// holds them while the vector is in use).
std::vector<char*> ArgumentsOf(const char* program, std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child: the program's standard handles are the sysop's terminal
// (the door's own may be the caller's line), opened anew so they block as
// usual; the signals as a program expects them; nothing of the door's but
// the terminal and `reportFd` (close-on-exec) left open. A failed exec is
// reported on `reportFd` as its errno.
[[noreturn]] void ExecProgram(const char* program, char* const* argv, const std::string& terminalPath,
                              int reportFd) {
  int tty = open(terminalPath.c_str(), O_RDWR);
  if (tty >= 0) {
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal : {SIGINT, SIGHUP, SIGTERM, SIGWINCH, SIGCONT, SIGPIPE, SIGQUIT, SIGTSTP}) {
    sigaction(signal, &standard, nullptr);
  }
  // Nothing of the door's but the terminal reaches the program: the
  // caller's line and the door's files stay the door's.
  if (reportFd > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(reportFd - 1), 0u);
  syscall(SYS_close_range, static_cast<unsigned>(reportFd + 1), ~0u, 0u);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvp(program, argv);
  int error = errno;
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// In the door: the DOS error of a started child's exec (0 when the program
// ran), once the child has ended. `reportFd` is the report pipe's read end.
int OutcomeOf(pid_t child, int reportFd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(reportFd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  WaitForChild(child);
  return got == static_cast<ssize_t>(sizeof error) ? DosErrorOfExec(error) : 0;
}

}  // namespace

// The terminal as the program expects it: the sysop's own settings and
// colours, the cursor shown where the console's cursor is, the screen
// cleared from there on (what the door wrote last, such as how to come
// back, stays readable above the program's output, as on the PC).
void LinuxHost::HandTerminalToProgram() {
  int column = 1, row = 1;
  CursorScreenPosition(column, row);
  column = column < 1 ? 1 : (column > kScreenColumns ? kScreenColumns : column);
  row = row < 1 ? 1 : (row > kScreenRows ? kScreenRows : row);
  terminal_.Write(CursorMove(0, 0, column, row));
  terminal_.Drain(std::string(kTerminalReset) + "\x1b[J", kDrainStallMs, kDrainTotalMs);
  terminal_.RestoreMode();
}

// Raw mode again, and the door's screen repainted in full.
void LinuxHost::TakeTerminalBack() {
  terminal_.EnterRawMode();
  view_ = TerminalView{};
  Draw();
}

int LinuxHost::RunProgram(const char* program, const char* commandTail) {
  if (!hasTerminal_ || program == nullptr || program[0] == '\0') return kDosFileNotFound;
  Draw();
  std::vector<std::string> words = SplitTail(commandTail);
  std::vector<char*> argv = ArgumentsOf(program, words);
  HandTerminalToProgram();

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    TakeTerminalBack();
    return kDosFileNotFound;
  }
  linux_signals::SetProgramRunning(true);
  attach_.SetShellRunning(true);
  // An attached sysop terminal is not the door's controlling terminal: the
  // program gets a description of it of its own.
  const std::string terminalPath = attached_ ? "/proc/self/fd/" + std::to_string(terminal_.Fd()) : "/dev/tty";
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    ExecProgram(program, argv.data(), terminalPath, report[1]);
  }
  close(report[1]);
  const int result = child < 0 ? DosErrorOfExec(errno) : OutcomeOf(child, report[0]);
  close(report[0]);
  linux_signals::SetProgramRunning(false);
  attach_.SetShellRunning(false);

  TakeTerminalBack();
  return result;
}

}  // namespace pc
