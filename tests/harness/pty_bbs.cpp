/*
 * Runs a small parent process on a pty and starts door binaries under it on request, while the
 * test holds the pty's master. The constructor builds the doors' arguments and environments, then
 * forks the process that stays in RunBbs. Orders travel to it as single bytes through one pipe,
 * and text reports of starts and ends come back through another. Pump moves everything on the
 * test's side: it collects reports, feeds pty output to the screen and types the screen's answers
 * back. The waiting methods are loops around Pump, so output and reports advance while a test
 * waits.
 */
#include "tests/harness/pty_bbs.h"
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
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/harness/door_run.h"

#ifndef QUILLORY_BINARY
#error "QUILLORY_BINARY names the door binary under test"
#endif

extern char** environ;

namespace harness {
namespace {

// Everything execve needs, built before the fork. argv and envp point into the strings beside
// them, so those vectors must not change once the pointers are taken.
struct PreparedDoor {
  std::vector<std::string> argStrings, envStrings;
  std::vector<char*> argv, envp;
  int fd3 = -1;
};

// Writes the whole text, resuming after a partial write or an interrupting signal; any other
// failure drops the rest.
void WriteReport(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// The BBS's process: the pty's session, the doors its children. It runs
// until the test closes the control pipe and every door has ended.
[[noreturn]] void RunBbs(int slave, int control, int reports, std::vector<PreparedDoor>& doors,
                         const std::string& workDir) {
  if (login_tty(slave) != 0) _exit(126);
  if (chdir(workDir.c_str()) != 0) _exit(126);
  // An ignored signal stays ignored across exec, so the default is restored here for the doors to
  // inherit.
  signal(SIGPIPE, SIG_DFL);
  size_t next = 0;
  int running = 0;
  bool ordersOpen = true;
  // Closing the order pipe stops new starts, but the loop goes on until the running doors have
  // been reaped and reported.
  while (ordersOpen || running > 0) {
    int status = 0;
    for (pid_t done; (done = waitpid(-1, &status, WNOHANG)) > 0;) {
      --running;
      char line[64];
      std::snprintf(line, sizeof line, "E %d %d\n", static_cast<int>(done),
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      WriteReport(reports, line);
    }
    // A closed pipe makes poll return at once, so this branch sleeps 20 ms instead of polling it.
    if (!ordersOpen) {
      poll(nullptr, 0, 20);
      continue;
    }
    struct pollfd p {control, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char order = 0;
    // Zero bytes mean that the test closed its end of the pipe.
    if (read(control, &order, 1) != 1) {
      ordersOpen = false;
      continue;
    }
    // An order beyond the last door is consumed without a report, so StartNext waits out its guard
    // time and returns -1.
    if (next >= doors.size()) continue;
    PreparedDoor& door = doors[next++];
    const pid_t pid = fork();
    if (pid == 0) {
      close(control);
      close(reports);
      if (door.fd3 >= 0) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand; a real dup2 gives a copy without it.
        if (door.fd3 == 3) {
          fcntl(3, F_SETFD, 0);
        } else {
          dup2(door.fd3, 3);
        }
      }
      execve(door.argv[0], door.argv.data(), door.envp.data());
      _exit(127);
    }
    char line[64];
    // A failed fork is reported as "S -1", which StartNext hands on as its -1. Ends are reaped in
    // a later round of the loop, so a door's S line precedes its E line.
    std::snprintf(line, sizeof line, "S %d\n", static_cast<int>(pid));
    WriteReport(reports, line);
    if (pid > 0) ++running;
  }
  _exit(0);
}

}  // namespace

PtyBbs::PtyBbs(const std::string& workDir, std::vector<PtyBbsDoor> doors, ScreenKind screenKind,
               const std::string& fakeTime)
    : screen_(std::make_unique<VirtualScreen>(screenKind)) {
  std::vector<PreparedDoor> prepared(doors.size());
  for (size_t i = 0; i < doors.size(); ++i) {
    PreparedDoor& door = prepared[i];
    std::vector<std::pair<std::string, std::string>> env = {{"TERM", "xterm-256color"}};
    if (!fakeTime.empty()) {
      const std::string library = FakeTimeLibrary();
      if (library.empty()) throw std::runtime_error("libfaketime not found (Debian package faketime)");
      env.insert(env.end(), {{"LD_PRELOAD", library}, {"FAKETIME", fakeTime}, {"FAKETIME_NO_CACHE", "1"}});
      // The preloaded library comes ahead of the AddressSanitizer runtime, whose link order check
      // would stop the door. Options already set are kept: "a=1" becomes
      // "a=1:verify_asan_link_order=0".
      const char* asan = std::getenv("ASAN_OPTIONS");
      env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr && *asan != '\0' ? asan + std::string(":") : "") +
                                           "verify_asan_link_order=0");
    }
    env.insert(env.end(), doors[i].env.begin(), doors[i].env.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      // A variable set for the door drops the inherited entry of the same name, so the test's own
      // value cannot shadow it.
      for (const auto& [n, v] : env) replaced = replaced || n == name;
      if (!replaced) door.envStrings.push_back(entry);
    }
    for (const auto& [n, v] : env) door.envStrings.push_back(n + "=" + v);
    door.argStrings = {QUILLORY_BINARY};
    door.argStrings.insert(door.argStrings.end(), doors[i].args.begin(), doors[i].args.end());
    // Pointers are taken after the last insertion, since growing the vector could move the
    // strings.
    for (auto& a : door.argStrings) door.argv.push_back(a.data());
    door.argv.push_back(nullptr);
    for (auto& e : door.envStrings) door.envp.push_back(e.data());
    door.envp.push_back(nullptr);
    door.fd3 = doors[i].inheritedFd3;
  }

  winsize ws{25, 80, 0, 0};
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // A non-blocking master lets ReadPtyMaster read until nothing is left, and lets Type see a full
  // pty as EAGAIN.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  int controlPipe[2], reportPipe[2];
  if (pipe2(controlPipe, O_CLOEXEC) != 0 || pipe2(reportPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  bbs_ = fork();
  if (bbs_ < 0) throw std::runtime_error("fork failed");
  if (bbs_ == 0) {
    close(master_);
    // The child must drop its copy of the write end, or it would not see end of file when the test
    // closes control_.
    close(controlPipe[1]);
    close(reportPipe[0]);
    RunBbs(slave, controlPipe[0], reportPipe[1], prepared, workDir);
  }
  close(slave);
  close(controlPipe[0]);
  close(reportPipe[1]);
  control_ = controlPipe[1];
  reports_ = reportPipe[0];
  fcntl(reports_, F_SETFL, fcntl(reports_, F_GETFL) | O_NONBLOCK);
}

PtyBbs::~PtyBbs() {
  if (control_ >= 0) close(control_);
  if (bbs_ > 0) {
    // The BBS's session: the BBS and every door it started.
    kill(-bbs_, SIGKILL);
    kill(bbs_, SIGKILL);
    waitpid(bbs_, nullptr, 0);
  }
  if (reports_ >= 0) close(reports_);
  if (master_ >= 0) close(master_);
}

pid_t PtyBbs::StartNext(int guardMs) {
  // The wait compares counts, so a start reported earlier is not taken for the new one.
  const size_t before = started_.size();
  const char order = 'S';
  if (write(control_, &order, 1) != 1) return -1;
  WaitUntil([&] { return started_.size() > before; }, guardMs);
  return started_.size() > before ? started_.back() : -1;
}

void PtyBbs::Type(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The pty's input is full: pumping drains output meanwhile, so a door blocked on writing can
      // get back to reading.
      Pump(5);
    } else {
      return;
    }
  }
}

void PtyBbs::ReadReports() {
  char buffer[512];
  for (ssize_t n; (n = read(reports_, buffer, sizeof buffer)) > 0;) reportText_.append(buffer, static_cast<size_t>(n));
  // Only complete lines are parsed. With "S 41\nE 4" in the buffer, 41 is noted as started and "E
  // 4" waits for the rest.
  for (size_t end; (end = reportText_.find('\n')) != std::string::npos;) {
    std::istringstream line(reportText_.substr(0, end));
    reportText_.erase(0, end + 1);
    char kind = 0;
    int pid = 0, code = 0;
    line >> kind >> pid;
    if (kind == 'S') started_.push_back(pid);
    if (kind == 'E' && line >> code) ended_[pid] = code;
  }
}

void PtyBbs::Pump(int ms) {
  ReadReports();
  struct pollfd fds[2] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return;
  std::string answers = ReadPtyMaster(master_, output_, *screen_);
  if (!answers.empty()) Type(answers);
  ReadReports();
}

bool PtyBbs::WaitUntil(const std::function<bool()>& done, int guardMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // guard of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump(10);
  }
  return true;
}

bool PtyBbs::WaitContains(const std::string& text, int guardMs) {
  return WaitUntil([&] { return screen_->Contains(text); }, guardMs);
}

bool PtyBbs::Settings(struct termios& settings) const { return tcgetattr(master_, &settings) == 0; }

bool PtyBbs::Exited(pid_t door) {
  ReadReports();
  return ended_.count(door) != 0;
}

// Also -1 while no end has been noted; this looks up stored reports without reading new ones.
int PtyBbs::ExitCode(pid_t door) const {
  auto found = ended_.find(door);
  return found == ended_.end() ? -1 : found->second;
}

}  // namespace harness
