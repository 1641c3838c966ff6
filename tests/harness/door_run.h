// One run of the real door binary, the way a BBS starts it.
//
// The sysop's side: the door's controlling terminal is a pty of 80 x 25
// (or none at all, headless), read through a VirtualScreen; keys are typed
// on it. The caller's side: COM1 (or another port) behind QUILLORY_COMn,
// one of
//   - a socketpair end inherited as fd:N (a BBS that passes its socket),
//   - listen:127.0.0.1:PORT with a telnet-speaking client in the harness,
//   - stdio: the caller's socket is the door's standard input and output,
//   - a pty used as a tty line (the harness holds the master),
// read through a second VirtualScreen with the raw bytes kept as well.
//
// Everything is driven from the test's thread: the wait helpers pump the
// descriptors while they wait. Their timeouts only guard against a hang;
// no test measures time with them.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/scratch_dir.h"
#include "tests/harness/virtual_screen.h"

namespace harness {

// Keys as the sysop's terminal sends them.
namespace keys {
inline constexpr const char* kF1 = "\x1bOP";
inline constexpr const char* kF6 = "\x1b[17~";
inline constexpr const char* kF7 = "\x1b[18~";
inline constexpr const char* kF9 = "\x1b[20~";
inline constexpr const char* kF10 = "\x1b[21~";
inline constexpr const char* kHome = "\x1b[H";
inline constexpr const char* kAltD = "\x1b" "d";
inline constexpr const char* kEnter = "\r";
}  // namespace keys

enum class CallerLine {
  kNone,        // QUILLORY_COMn unset
  kSocketPair,  // fd:N
  kListen,      // listen:127.0.0.1:PORT, telnet client
  kStdio,       // standard input and output
  kPty,         // a pty slave path as a tty line
};

enum class Console {
  kPty,       // a pty as controlling terminal
  kHeadless,  // no terminal; standard output and error captured
};

struct DoorSetup {
  std::vector<std::string> args;  // after the program name
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced
  // A libfaketime clock, e.g. "@1995-03-07 10:00:00 x10". Empty
  // runs the door on kDefaultFakeTime, unless realClock is set.
  std::string fakeTime;
  // The real clock for the door (fakeTime is then ignored), for a test
  // that needs its real pacing: the CPU it uses while it waits, the host's
  // short waits.
  bool realClock = false;
  CallerLine line = CallerLine::kNone;
  int comPort = 1;
  // Appended to the QUILLORY_COMn value, e.g. ",raw" or ",telnet".
  std::string lineSuffix;
  // The line (a socketpair end or the pty's slave) is inherited as
  // descriptor 3 and QUILLORY_COMn is left unset: a BBS that names the
  // descriptor in its drop file (DOOR32.SYS).
  bool lineByHandle = false;
  // With kStdio and a headless console: standard error is the caller's
  // line as well, as inetd hands the caller's socket over as all three.
  bool stderrOnLine = false;
  // Whether the caller side speaks telnet (strips commands, answers the
  // negotiation, doubles 0xFF when sending). Defaults by line kind: listen
  // and fd:N yes, stdio and pty no.
  int telnet = -1;
  Console console = Console::kPty;
  // Let the emulated sysop terminal answer queries (cursor position...).
  bool sysopAnswers = true;
  // The caller's terminal is the plain kind of today (ScreenKind::
  // kPlainCaller) instead of the ANSI-BBS kind.
  bool plainCallerTerminal = false;
  // Feed the two emulated screens; benchmarks that only count bytes turn
  // this off so that the emulators do not slow the door down.
  bool screens = true;
  // The size of the sysop's terminal (the pty and its screen).
  int sysopColumns = 80;
  int sysopRows = 25;
  // Run the door as this user and group (when not -1; the test runs as
  // root): the scratch directory must then be that user's to use.
  int runAsUid = -1;
  // The caller's terminal reads UTF-8 (a ",utf8" line): its screen is an
  // xterm-style terminal fed the bytes as they arrive.
  bool callerUtf8 = false;
  // A program that listens for the caller and starts the door on the
  // caller's socket, as inetd or systemd does (socat, systemd-socket-
  // activate): the whole command line, run in place of the door and its
  // `args`, with "{PORT}" in a word standing for a free loopback port and
  // "{DOOR}" for the door's program. With the line kListen the harness's
  // telnet client calls that port; QUILLORY_COMn is then the launcher's
  // or `env`'s to give.
  std::vector<std::string> launcher;
};

inline constexpr int kGuardMs = 20000;

// The door's clock when a test names none: today's date and time, running
// ten times as fast, so that the start-up display and the logo pass in a
// tenth of their time while a minute of the status line still lasts six
// seconds of the test's.
inline constexpr const char* kDefaultFakeTime = "+0 x10";

// The libfaketime library the fake clock is loaded from; empty when it is
// not installed.
std::string FakeTimeLibrary();

class DoorRun {
 public:
  DoorRun(const ScratchDir& dir, DoorSetup setup);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  const DoorSetup& setup() const { return setup_; }
  VirtualScreen& sysop() { return *sysop_; }
  VirtualScreen& caller() { return *caller_; }

  // The sysop types on the door's terminal (bytes or keys:: sequences).
  void TypeLocal(const std::string& bytes);
  // The caller types (telnet-escaped when the line speaks telnet).
  void CallerTypes(const std::string& bytes);
  // The sysop's terminal stops reading (a stalled ssh session, a pane in
  // copy mode): from here on nothing is read from it until it reads again.
  void StallSysop(bool stalled) { sysopStalled_ = stalled; }
  // The bytes the door has written to its terminal that the terminal has
  // not read yet (a stalled terminal's queue).
  int SysopUnreadBytes() const;
  // The sysop's terminal window is resized (the door gets SIGWINCH).
  void ResizeSysop(int columns, int rows);
  // The caller hangs up: the socket or the pty master is closed.
  void CallerHangsUp();
  bool CallerConnected() const { return callerFd_ >= 0; }

  // What the caller received: data bytes (telnet commands taken out) and
  // the raw stream.
  const std::string& callerBytes() const { return callerData_; }
  const std::string& callerRawBytes() const { return callerRaw_; }
  // What the door drew on its terminal; standard output and error when
  // headless.
  const std::string& sysopBytes() const { return sysopRaw_; }
  const std::string& stdoutBytes() const { return stdout_; }
  const std::string& stderrBytes() const { return stderr_; }

  // Reads whatever arrives for up to `ms` milliseconds.
  void Pump(int ms);
  // Pumps until the predicate holds; false after the guard timeout.
  bool WaitUntil(const std::function<bool()>& done, int guardMs = kGuardMs);
  bool WaitSysop(int column, int row, const std::string& text, int guardMs = kGuardMs);
  bool WaitSysopContains(const std::string& text, int guardMs = kGuardMs);
  bool WaitCaller(int column, int row, const std::string& text, int guardMs = kGuardMs);
  bool WaitCallerContains(const std::string& text, int guardMs = kGuardMs);
  // Waits until the caller's data bytes hold `bytes` (from `from` on).
  bool WaitCallerBytes(const std::string& bytes, size_t from = 0, int guardMs = kGuardMs);
  // Pumps until output has been quiet for `quietMs` (or the guard ends).
  void Settle(int quietMs = 300, int guardMs = kGuardMs);

  // Waits for the door to end; false (and the door killed) after the guard.
  bool WaitExit(int guardMs = kGuardMs);
  bool exited() const { return exited_; }
  // Exit code, or -1 when the door was ended by a signal.
  int exitCode() const { return exitCode_; }
  int termSignal() const { return termSignal_; }
  pid_t pid() const { return pid_; }
  void SendSignal(int signal);

  // For benchmarks: sends `bytes` as the caller and waits, polling the line
  // without pause, until `expect` more data bytes have arrived. Returns the
  // microseconds that took, or -1 after the guard.
  int64_t CallerRoundTripMicros(const std::string& bytes, size_t expect, int guardMs = kGuardMs);

  // After the end: the terminal's settings are the ones it had before the
  // door started. Empty when equal, else what differs.
  std::string TerminalDifference() const;

  // A description of both screens for failure messages.
  std::string Describe() const;

 private:
  void Start(const ScratchDir& dir);
  void ReadSysop();
  void ReadCaller();
  void ReadPipe(int& fd, std::string& into);
  void TelnetDecode(const std::string& raw);
  void SendTelnet(unsigned char command, unsigned char option);
  void TryConnect();
  void Reap(bool block);
  void WriteAll(int fd, const std::string& bytes);

  DoorSetup setup_;
  bool telnet_ = false;
  std::unique_ptr<VirtualScreen> sysop_;
  std::unique_ptr<VirtualScreen> caller_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
  int termSignal_ = 0;

  int ptyMaster_ = -1;
  bool sysopStalled_ = false;
  int ptySlave_ = -1;  // kept open by the harness to read the settings after the end
  termios before_{};

  int callerFd_ = -1;
  int callerSlave_ = -1;  // the pty line's slave, held until the door ends
  int listenPort_ = 0;
  bool wantConnect_ = false;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;

  std::string sysopRaw_, callerRaw_, callerData_, stdout_, stderr_;
  // Telnet decoder state.
  int telnetState_ = 0;
  unsigned char telnetCommand_ = 0;
  bool answered_[256][2] = {};
};

}  // namespace harness
