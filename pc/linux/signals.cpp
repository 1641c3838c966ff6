#include "pc/linux/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace pc::linux_signals {
namespace {

int gPipe[2] = {-1, -1};
std::atomic<int> gPendingEnd{-1};
std::atomic<bool> gRepaint{false};
std::atomic<bool> gProgramRunning{false};
void (*gCrashRestore)() = nullptr;

void Wake() {
  if (gPipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(gPipe[1], &byte, 1);  // a full pipe is awake already
    (void)ignored;
  }
}

void Record(int code) {
  int none = -1;
  gPendingEnd.compare_exchange_strong(none, code);
  pc::NotePendingEnd();
  Wake();
}

// The signals that end the program with 0 besides SIGHUP and SIGTERM:
// those whose default action would take the process without the exit
// chain, and that are no crash. The real-time signals come on top.
constexpr int kEndSignals[] = {SIGHUP,  SIGTERM, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU};

void OnSignal(int signal) {
  int savedErrno = errno;
  switch (signal) {
    case SIGINT:
      if (!gProgramRunning.load()) Record(255);
      break;
    case SIGQUIT:
      if (!gProgramRunning.load()) Record(0);
      break;
    case SIGWINCH:
    case SIGCONT:
      gRepaint.store(true);
      Wake();
      break;
    case SIGXFSZ:
      break;  // the write that passed the limit fails with EFBIG
    default:
      Record(0);
      break;
  }
  errno = savedErrno;
}

void OnCrash(int signal) {
  if (gCrashRestore != nullptr) gCrashRestore();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

void Install(void (*crashRestore)()) {
  if (gPipe[0] >= 0) return;
  if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gPipe[0] = gPipe[1] = -1;
  }
  gCrashRestore = crashRestore;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGWINCH, SIGCONT, SIGXFSZ}) sigaction(signal, &action, nullptr);
  for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // The sanitizers report crashes with their own handlers; leave those.
  if (!kSanitized) {
    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &crash, nullptr);
  }
}

int WakeFd() { return gPipe[0]; }

void DrainWake() {
  if (gPipe[0] < 0) return;
  char buffer[64];
  while (read(gPipe[0], buffer, sizeof buffer) > 0) {
  }
}

void RequestEnd(int code) { Record(code); }

bool EndPending() { return gPendingEnd.load() >= 0; }

int TakePendingEnd() { return gPendingEnd.exchange(-1); }

bool TakeRepaint() { return gRepaint.exchange(false); }

void SetProgramRunning(bool running) { gProgramRunning.store(running); }

}  // namespace pc::linux_signals
