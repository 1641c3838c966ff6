/*
 * Runs one door binary directly on its own pty and lets the test watch, type, resize or shut that
 * terminal. The constructor prepares strings and descriptors, forks, and has the child take the
 * slave as its terminal before exec. Pump is the shared step: it notes an exit through Reap, then
 * reads the master into the output and the screen and types the screen's answers. A descriptor of
 * -1 marks a closed terminal, which the methods check before use.
 */
#include "tests/harness/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/harness/runtime_places.h"

#ifndef QUILLORY_BINARY
#error "QUILLORY_BINARY names the door binary under test"
#endif

extern char** environ;

namespace harness {

// Stops after eight reads, at most 512 KiB a call, so a program that writes without pause cannot
// hold the caller here. The master must be non-blocking, or the read after the last data would
// wait.
std::string ReadPtyMaster(int master, std::string& output, VirtualScreen& screen) {
  char buffer[65536];
  for (int reads = 0; reads < 8; ++reads) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    std::string chunk(buffer, static_cast<size_t>(n));
    output += chunk;
    screen.Feed(chunk);
  }
  return screen.TakeAnswers();
}

PtyProcess::PtyProcess(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env, const std::string& workDir, int runAsUid)
    : screen_(std::make_unique<VirtualScreen>(ScreenKind::kSysop)) {
  winsize ws{25, 80, 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Taken before the fork, so these are the settings the process found, untouched by it.
  tcgetattr(slave_, &before_);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // TERM is dropped here because a fixed value is added below.
    bool replaced = name == "TERM";
    for (const auto& [n, v] : env) replaced = replaced || n == name;
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.push_back("TERM=xterm-256color");
  for (const auto& [n, v] : env) envStrings.push_back(n + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvStrings = {QUILLORY_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Opened here, as the test's user: a process run as another user starts
  // it through the descriptor, so a build in a directory that only the
  // test's user may enter (a private temporary one) serves as well.
  const int binary = open(argv[0], O_RDONLY | O_CLOEXEC);
  // The test's own stand-in for the place of doors without a runtime
  // directory; a process of another user looks in its own place.
  const bool standIn = runAsUid < 0 && PrepareFallbackStandIn();
  pid_ = fork();
  if (pid_ < 0) {
    if (binary >= 0) close(binary);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // The order matters: the terminal, the directory and the mount are set up with the test's own
    // rights, before the user changes.
    if (login_tty(slave_) != 0) _exit(126);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (standIn) UseFallbackStandIn();
    // The group goes first, because after setuid to an ordinary user the process may no longer
    // change it.
    if (runAsUid >= 0 && (setgid(static_cast<gid_t>(runAsUid)) != 0 || setuid(static_cast<uid_t>(runAsUid)) != 0)) {
      _exit(126);
    }
    signal(SIGPIPE, SIG_DFL);
    if (binary >= 0) fexecve(binary, argv.data(), envp.data());
    // Reached when the binary could not be opened or fexecve failed, since a successful exec does
    // not return.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (binary >= 0) close(binary);
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    // Blocking is fine after SIGKILL, and it leaves no zombie behind.
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProcess::Type(const std::string& bytes) {
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(5);
    } else {
      return;
    }
  }
}

void PtyProcess::Pump(int ms) {
  Reap(false);
  if (master_ < 0) return;
  // Sleeping for the requested time keeps loops such as WaitExit from spinning while reading is
  // paused; an exit was already noted above.
  if (paused_) {
    if (ms > 0) poll(nullptr, 0, ms);
    return;
  }
  struct pollfd p {master_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  std::string answers = ReadPtyMaster(master_, output_, *screen_);
  if (!answers.empty()) Type(answers);
}

void PtyProcess::Resize(int rows, int columns) {
  winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

// The -1 values turn later typing, pumping and resizing into no-ops and keep the destructor from
// closing the descriptors twice.
void PtyProcess::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

// The test keeps its own slave descriptor open, so the settings can still be read after the
// process has ended.
bool PtyProcess::Settings(struct termios& settings) const {
  return slave_ >= 0 && tcgetattr(slave_, &settings) == 0;
}

bool PtyProcess::exited() {
  Reap(false);
  return exited_;
}

bool PtyProcess::WaitExit(int guardMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!exited()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump(10);
  }
  // Picks up output written between the last read and the exit.
  Pump(0);
  return true;
}

void PtyProcess::Reap(bool block) {
  // Once reaped, the id may belong to another process, so it is not waited for again.
  if (pid_ <= 0 || exited_) return;
  int status = 0;
  pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  // Covers both 0, still running, and an error; neither counts as an exit.
  if (done != pid_) return;
  exited_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace harness
