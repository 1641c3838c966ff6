#include "pc/linux/signals.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "pc/core/host.h"
#include "pc/core/machine.h"

namespace pc::linux_signals {
namespace {

// One eventfd, written by the handlers and by the serial lines alike: the
// host's waits watch this one descriptor for both.
int gWakeFd = -1;
std::atomic<int> gPendingEnd{-1};
std::atomic<int> gEndSignal{0};  // the first signal that asked for an end
std::atomic<bool> gRepaint{false};
std::atomic<bool> gProgramRunning{false};
void (*gCrashRestore)() = nullptr;

void WakeFromHandler() {
  if (gWakeFd >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(gWakeFd, &one, sizeof one);  // a full count is awake already
    (void)ignored;
  }
}

// `signal` is the signal that asks for the end, 0 for another cause.
void Record(int code, int signal) {
  int none = -1;
  gPendingEnd.compare_exchange_strong(none, code);
  int noSignal = 0;
  if (signal != 0) gEndSignal.compare_exchange_strong(noSignal, signal);
  pc::NotePendingEnd();
  WakeFromHandler();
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
      if (!gProgramRunning.load()) Record(255, signal);
      break;
    case SIGQUIT:
      if (!gProgramRunning.load()) Record(0, signal);
      break;
    case SIGWINCH:
    case SIGCONT:
      gRepaint.store(true);
      WakeFromHandler();
      break;
    case SIGXFSZ:
      break;  // the write that passed the limit fails with EFBIG
    default:
      Record(0, signal);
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
  if (gWakeFd >= 0) return;
  gWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  if (!kSanitized) {
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &crash, nullptr);
  }
  // The other signals whose default action dumps core (a bad system call, a
  // trap): no sanitizer takes them, so the terminal and the socket are put
  // back in every build. SIGQUIT, SIGXCPU and SIGXFSZ are handled above.
  for (int signal : {SIGSYS, SIGTRAP}) sigaction(signal, &crash, nullptr);
}

int WakeFd() { return gWakeFd; }

void DrainWake() {
  if (gWakeFd < 0) return;
  uint64_t count;
  ssize_t ignored = read(gWakeFd, &count, sizeof count);  // takes the whole count
  (void)ignored;
}

void Wake() { WakeFromHandler(); }

void RequestEnd(int code) { Record(code, 0); }

int EndSignal() { return gEndSignal.load(); }

bool EndPending() { return gPendingEnd.load() >= 0; }

int TakePendingEnd() { return gPendingEnd.exchange(-1); }

bool TakeRepaint() { return gRepaint.exchange(false); }

void SetProgramRunning(bool running) { gProgramRunning.store(running); }

}  // namespace pc::linux_signals
