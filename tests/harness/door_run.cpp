/*
 * Starts the door binary in a child process with its terminal, caller line and output pipes in
 * place, then plays both the sysop and the caller from the test's single thread. Start builds the
 * environment, the descriptors and the argument list before the fork, and returns once the child
 * has run its exec or given up. After that Pump is the engine: it connects, polls, reads every
 * stream, answers telnet and collects the exit status, and the wait helpers call it between looks
 * at the screens or buffers. Nothing is read between calls, so a door that writes much can block
 * until the test pumps again. A descriptor of -1 means that stream does not exist or has ended,
 * and most methods then do nothing.
 */
#include "tests/harness/door_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/harness/runtime_places.h"

#ifndef QUILLORY_BINARY
#error "QUILLORY_BINARY names the door binary under test"
#endif

extern char** environ;

namespace harness {
namespace {

// WILL to DONT are the consecutive values 251 to 254; TelnetDecode relies on this to recognise an
// option command with one range test.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                        kSb = 250, kSe = 240;
constexpr unsigned char kOptBinary = 0, kOptEcho = 1, kOptSga = 3;

// The read loops below run until a read finds nothing, so on a blocking descriptor they would hang
// the test's only thread.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Taken from the steady clock, so a change of the system's date cannot stretch or cut a deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Binding to port 0 makes the kernel pick an unused port, and getsockname tells which. The socket
// is closed again before the return because the door, or its launcher, has to bind that number
// itself.
int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

}  // namespace

// A path in QUILLORY_LIBFAKETIME wins and is returned without a look at the file; otherwise the
// first readable candidate is taken. Start throws on an empty result if a fake clock is wanted.
std::string FakeTimeLibrary() {
  if (const char* path = std::getenv("QUILLORY_LIBFAKETIME")) return path;
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                                "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                                "/usr/lib/faketime/libfaketimeMT.so.1"}) {
    if (access(candidate, R_OK) == 0) return candidate;
  }
  return "";
}

// The screens and the telnet choice are settled before Start, which may still replace the caller's
// screen.
DoorRun::DoorRun(const ScratchDir& dir, DoorSetup setup) : setup_(std::move(setup)) {
  sysop_ = std::make_unique<VirtualScreen>(ScreenKind::kSysop);
  caller_ = std::make_unique<VirtualScreen>(setup_.plainCallerTerminal ? ScreenKind::kPlainCaller
                                                                        : ScreenKind::kCaller);
  // A negative setting picks by line kind, zero means no telnet and any other value means telnet.
  if (setup_.telnet < 0) {
    telnet_ = setup_.line == CallerLine::kListen || setup_.line == CallerLine::kSocketPair;
  } else {
    telnet_ = setup_.telnet != 0;
  }
  // The suffix overrides both the default and an explicit setting, since the door is told the same
  // thing through it. Only the exact text counts: ",telnet" turns a stdio line to telnet, while
  // ",telnet,utf8" would leave the choice made above.
  if (setup_.lineSuffix == ",raw") telnet_ = false;
  if (setup_.lineSuffix == ",telnet") telnet_ = true;
  Start(dir);
}

// A door still running is killed and then waited for, so that no process outlives the test and no
// zombie is left behind.
DoorRun::~DoorRun() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  for (int fd : {ptyMaster_, ptySlave_, callerFd_, callerSlave_, stdoutFd_, stderrFd_}) {
    if (fd >= 0) close(fd);
  }
}

void DoorRun::Start(const ScratchDir& dir) {
  // The door's environment: ours, less any serial line or drive mapping of
  // the machine the tests run on, plus the test's own.
  std::vector<std::pair<std::string, std::string>> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    // These are prefix matches, so every port number and drive letter is dropped, whatever follows
    // the name.
    if (name.rfind("QUILLORY_COM", 0) == 0 || name.rfind("QUILLORY_DRIVE_", 0) == 0) continue;
    env.emplace_back(name, entry.substr(eq + 1));
  }
  // Replaces the value of a name already in the list, else adds it. Later calls therefore win, and
  // the order of the calls below decides who has the last word.
  auto setEnv = [&env](const std::string& name, const std::string& value) {
    for (auto& [n, v] : env) {
      if (n == name) {
        v = value;
        return;
      }
    }
    env.emplace_back(name, value);
  };
  setEnv("TERM", "xterm-256color");
  setEnv("COLUMNS", std::to_string(setup_.sysopColumns));
  setEnv("LINES", std::to_string(setup_.sysopRows));

  // A UTF-8 caller's terminal is an xterm-style one, fed as it is.
  if (setup_.callerUtf8) caller_ = std::make_unique<VirtualScreen>(ScreenKind::kSysop);

  // The caller's line.
  int childLineFd = -1;
  const std::string comVar = "QUILLORY_COM" + std::to_string(setup_.comPort);
  switch (setup_.line) {
    case CallerLine::kNone:
      break;
    case CallerLine::kSocketPair:
    case CallerLine::kStdio: {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        throw std::runtime_error("socketpair failed");
      }
      // The harness keeps the first end and the child gets the second. Both are close-on-exec; the
      // dup2 in the child makes the copy that survives the exec.
      callerFd_ = pair[0];
      childLineFd = pair[1];
      if (!setup_.lineByHandle)
        setEnv(comVar, (setup_.line == CallerLine::kStdio ? std::string("stdio") : std::string("fd:3")) +
                         setup_.lineSuffix);
      break;
    }
    // Here the door is the one that listens, so there is no descriptor yet. TryConnect makes the
    // connection later, from Pump, once something accepts on the port.
    case CallerLine::kListen:
      listenPort_ = FreeLoopbackPort();
      wantConnect_ = true;
      if (setup_.launcher.empty())
        setEnv(comVar, "listen:127.0.0.1:" + std::to_string(listenPort_) + setup_.lineSuffix);
      break;
    case CallerLine::kPty: {
      // The row count comes first in winsize: 25 rows of 80 columns.
      winsize ws{25, 80, 0, 0};
      if (openpty(&callerFd_, &callerSlave_, nullptr, nullptr, &ws) != 0) {
        throw std::runtime_error("openpty failed for the caller's line");
      }
      SetCloseOnExec(callerFd_);
      // The harness keeps the slave open too. While it does, the master reports "nothing to read"
      // instead of an error when the door closes the line.
      SetCloseOnExec(callerSlave_);
      if (setup_.lineByHandle) {
        // A duplicate, because the parent closes childLineFd after the fork while callerSlave_ has
        // to stay open.
        childLineFd = fcntl(callerSlave_, F_DUPFD_CLOEXEC, 0);
      } else {
        setEnv(comVar, std::string(ttyname(callerSlave_)) + setup_.lineSuffix);
      }
      break;
    }
  }
  if (callerFd_ >= 0) SetNonBlocking(callerFd_);
  // The door meets the test's own sysop commands only, in the test's own
  // runtime directory unless the test names one (an empty one: a door
  // started as by a BBS running as a service).
  setEnv("XDG_RUNTIME_DIR", TestRuntimeDirectory(dir));
  // The test's own variables come after the defaults and so replace them, QUILLORY_COMn included.
  // The fake clock's variables are set later still and replace the test's.
  for (auto& [name, value] : setup_.env) setEnv(name, value);
  const bool standIn = PrepareFallbackStandIn();

  if (setup_.fakeTime.empty() && !setup_.realClock) setup_.fakeTime = kDefaultFakeTime;
  // The real clock wins even over a fakeTime the test has set. From here on an empty fakeTime
  // means that no library is loaded.
  if (setup_.realClock) setup_.fakeTime.clear();
  if (!setup_.fakeTime.empty()) {
    std::string library = FakeTimeLibrary();
    if (library.empty()) throw std::runtime_error("libfaketime not found (Debian package faketime)");
    setEnv("LD_PRELOAD", library);
    setEnv("FAKETIME", setup_.fakeTime);
    setEnv("FAKETIME_NO_CACHE", "1");
    // The sanitizer runtime must otherwise come first in the library list.
    std::string asan = "verify_asan_link_order=0";
    // Options already given are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    for (auto& [n, v] : env) {
      if (n == "ASAN_OPTIONS" && !v.empty()) asan = v + ":" + asan;
    }
    setEnv("ASAN_OPTIONS", asan);
  }

  // The sysop's console.
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (setup_.console == Console::kPty) {
    winsize ws{static_cast<unsigned short>(setup_.sysopRows), static_cast<unsigned short>(setup_.sysopColumns), 0, 0};
    // The emulated screen and the pty must have the same size, or what the door draws would wrap
    // and scroll differently from what it expects.
    sysop_->Resize(setup_.sysopColumns, setup_.sysopRows);
    if (openpty(&ptyMaster_, &ptySlave_, nullptr, nullptr, &ws) != 0) {
      throw std::runtime_error("openpty failed for the sysop's console");
    }
    SetCloseOnExec(ptyMaster_);
    SetCloseOnExec(ptySlave_);
    SetNonBlocking(ptyMaster_);
    // Taken before the fork, so the door cannot have touched the settings yet; TerminalDifference
    // compares against this copy.
    tcgetattr(ptySlave_, &before_);
  } else {
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    stdoutFd_ = outPipe[0];
    stderrFd_ = errPipe[0];
    SetNonBlocking(stdoutFd_);
    SetNonBlocking(stderrFd_);
  }

  std::vector<std::string> argvStrings = {QUILLORY_BINARY};
  for (const auto& a : setup_.args) argvStrings.push_back(a);
  // A launcher's command line replaces the door's program and its arguments altogether.
  if (!setup_.launcher.empty()) {
    argvStrings.clear();
    for (std::string word : setup_.launcher) {
      for (const auto& [name, value] :
           {std::pair<std::string, std::string>{"{PORT}", std::to_string(listenPort_)}, {"{DOOR}", QUILLORY_BINARY}}) {
        // Replaces every occurrence inside the word: with port 40123, "LISTEN:{PORT}" becomes
        // "LISTEN:40123". The loop ends because the value put in does not contain the placeholder.
        for (size_t at; (at = word.find(name)) != std::string::npos;) word.replace(at, name.size(), value);
      }
      argvStrings.push_back(word);
    }
  }
  // These pointers lead into argvStrings, and envp into envStrings, so neither list may change
  // after this. All of it is built before the fork because the child must not allocate memory.
  std::vector<char*> argv;
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (auto& [n, v] : env) envStrings.push_back(n + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string workDir = dir.path();

  // Closed by the exec: once the parent reads its end, the door runs (so
  // /proc/PID shows the door, not the harness's copy before the exec).
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // Opened here, as the test's user, for a door run as another user (as a
  // sysop's command is, see PtyProcess).
  const int binary = setup_.runAsUid >= 0 ? open(argv[0], O_RDONLY | O_CLOEXEC) : -1;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child: only async-signal-safe calls from here on. The exec pipe
    // moves out of the way of the descriptors the door gets.
    int execSignal = fcntl(execPipe[1], F_DUPFD_CLOEXEC, 512);
    // The binary's descriptor too, for fexecve after the descriptors
    // below are laid out and the rest closed.
    const int execBinary = binary >= 0 ? fcntl(binary, F_DUPFD_CLOEXEC, 513) : -1;
    if (setup_.console == Console::kPty) {
      if (login_tty(ptySlave_) != 0) _exit(126);  // setsid, controlling tty, fds 0-2
    } else {
      // A session of its own detaches the headless door from the terminal the tests run on.
      setsid();
      int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, 0);
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
    }
    if (childLineFd >= 0) {
      // Replaces descriptors 0 and 1 set up just above, so with this line the console's input and
      // standard output go to the caller.
      if (setup_.line == CallerLine::kStdio) {
        dup2(childLineFd, 0);
        dup2(childLineFd, 1);
        if (setup_.stderrOnLine) dup2(childLineFd, 2);
      } else {
        // A dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so
        // the flag is cleared by hand and the line survives the exec.
        if (childLineFd == 3) {
          fcntl(3, F_SETFD, 0);
        } else {
          dup2(childLineFd, 3);
        }
      }
    }
    // The first descriptor to close: 4 when the line sits on 3, else 3. With a socketpair the door
    // starts with 0 to 3, with stdio only 0 to 2.
    int keep = (childLineFd >= 0 && setup_.line != CallerLine::kStdio) ? 4 : 3;
    // The two spared descriptors are close-on-exec, so the door does not inherit them either.
    for (int fd = keep; fd < 1024; ++fd) {
      if (fd != execSignal && fd != execBinary) close(fd);
    }
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (standIn) UseFallbackStandIn();
    // The groups go first and the user last: after setuid the process would no longer have the
    // right to change its groups. The group gets the same number as the user.
    if (setup_.runAsUid >= 0) {
      const gid_t group = static_cast<gid_t>(setup_.runAsUid);
      if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(setup_.runAsUid)) != 0) {
        _exit(126);
      }
    }
    // The parent ignores SIGPIPE after its first start, and an ignored signal stays ignored across
    // an exec, so a later door would inherit that.
    signal(SIGPIPE, SIG_DFL);
    // An exec call returns only when it fails, so execve by path is the second attempt, and the
    // lines after it run when both have failed.
    if (execBinary >= 0) fexecve(execBinary, argv.data(), envp.data());
    execve(argv[0], argv.data(), envp.data());
    const char failed = 1;
    ssize_t ignored = write(execSignal, &failed, 1);
    (void)ignored;
    _exit(127);
  }
  // The parent's copy of the write end must go first, or the read below would never see the end of
  // the pipe.
  close(execPipe[1]);
  if (binary >= 0) close(binary);
  char execFailed = 0;
  // Returns at the end of file once the exec or an early _exit has closed the child's end, or with
  // one byte after a failed exec. A failed start shows later as exit code 126 (preparation) or 127
  // (exec).
  while (read(execPipe[0], &execFailed, 1) < 0 && errno == EINTR) {
  }
  close(execPipe[0]);
  // With the parent's copies of the child's ends closed, the harness sees the end of a stream when
  // the door lets go of it.
  if (childLineFd >= 0) close(childLineFd);
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  // Applies to the whole test process: writing to a door that has gone then fails with an error,
  // which ends WriteAll, instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
}

// Writes everything, in pieces if the descriptor takes only a part. It gives up without a word
// after kGuardMs or on an error other than "try again", so callers cannot tell whether all bytes
// went out.
void DoorRun::WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  int64_t deadline = NowMs() + kGuardMs;
  while (done < bytes.size() && NowMs() < deadline) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(5);  // the door may be blocked writing to us
    } else {
      return;
    }
  }
}

void DoorRun::TypeLocal(const std::string& bytes) {
  if (ptyMaster_ >= 0) WriteAll(ptyMaster_, bytes);
}

// Does nothing while no caller is connected, so on a listening line a test has to wait for
// CallerConnected first. With telnet a data byte 0xFF goes out twice: 41 FF 42 is sent as 41 FF FF
// 42.
void DoorRun::CallerTypes(const std::string& bytes) {
  if (callerFd_ < 0) return;
  if (!telnet_) {
    WriteAll(callerFd_, bytes);
    return;
  }
  std::string escaped;
  for (char c : bytes) {
    escaped += c;
    if (static_cast<unsigned char>(c) == kIac) escaped += c;
  }
  WriteAll(callerFd_, escaped);
}

void DoorRun::ResizeSysop(int columns, int rows) {
  if (ptyMaster_ < 0) return;
  // What the door drew for the old size is fed to the screen before the screen changes its size.
  ReadSysop();
  sysop_->Resize(columns, rows);
  winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ioctl(ptyMaster_, TIOCSWINSZ, &ws);
}

// Reads first, so that bytes already waiting still reach the buffers.
void DoorRun::CallerHangsUp() {
  ReadCaller();
  if (callerFd_ >= 0) {
    // Ends the connection in both directions at once, whoever else still holds a copy of the
    // socket.
    if (setup_.line != CallerLine::kPty) shutdown(callerFd_, SHUT_RDWR);
    close(callerFd_);
    callerFd_ = -1;
  }
  // The held slave is closed along with the master, so that the harness keeps no part of the line
  // open.
  if (callerSlave_ >= 0) {
    close(callerSlave_);
    callerSlave_ = -1;
  }
  // Without this the next Pump would call a listening door again.
  wantConnect_ = false;
}

// One attempt per call. A refusal is normal while the door is still starting, and Pump simply
// tries again. After a success wantConnect_ is off, so a line the door drops is not called anew.
void DoorRun::TryConnect() {
  if (!wantConnect_ || callerFd_ >= 0) return;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(listenPort_));
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    callerFd_ = s;
    SetNonBlocking(callerFd_);
    wantConnect_ = false;
  } else {
    close(s);
  }
}

void DoorRun::ReadSysop() {
  if (ptyMaster_ < 0 || sysopStalled_) return;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(ptyMaster_, buffer, sizeof buffer);
    if (n <= 0) break;
    std::string chunk(buffer, static_cast<size_t>(n));
    // The raw bytes are kept even when the screens are switched off, since Settle and sysopBytes()
    // depend on them.
    sysopRaw_ += chunk;
    if (setup_.screens) sysop_->Feed(chunk);
  }
  std::string answers = sysop_->TakeAnswers();
  // Answers go back the way typed keys do, and only while the door has not been seen to end.
  if (setup_.sysopAnswers && !answers.empty() && !exited_) WriteAll(ptyMaster_, answers);
}

// FIONREAD counts the waiting bytes without taking them out. Gives 0 when headless or when the
// query fails.
int DoorRun::SysopUnreadBytes() const {
  int unread = 0;
  if (ptyMaster_ < 0 || ioctl(ptyMaster_, FIONREAD, &unread) != 0) return 0;
  return unread;
}

void DoorRun::ReadCaller() {
  if (callerFd_ < 0) return;
  char buffer[65536];
  // A bounded amount per call: a door that writes as fast as this reads
  // would otherwise keep the call here until its output ends, and a test
  // could not act while the output streams.
  constexpr int kReadsPerCall = 4;
  // At most 4 reads of 65536 bytes, so 262144 bytes per call; the rest waits for the next one.
  for (int reads = 0; reads < kReadsPerCall; ++reads) {
    ssize_t n = read(callerFd_, buffer, sizeof buffer);
    if (n > 0) {
      std::string chunk(buffer, static_cast<size_t>(n));
      callerRaw_ += chunk;
      if (telnet_) {
        TelnetDecode(chunk);
      } else {
        callerData_ += chunk;
        if (setup_.screens) caller_->Feed(chunk);
      }
      continue;
    }
    // "Nothing yet" and an interrupted read leave the line as it is. On a socket the end closes
    // the descriptor and CallerConnected turns false; a pty line stays open until CallerHangsUp or
    // the destructor.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)) {
      // The door's side is gone (it ended, or dropped the line).
      if (setup_.line != CallerLine::kPty) {
        close(callerFd_);
        callerFd_ = -1;
      }
    }
    break;
  }
}

// Goes straight to WriteAll, because CallerTypes would double the leading 255. Accepting binary,
// for example, sends 255 253 0.
void DoorRun::SendTelnet(unsigned char command, unsigned char option) {
  const char reply[3] = {static_cast<char>(kIac), static_cast<char>(command),
                         static_cast<char>(option)};
  if (callerFd_ >= 0) WriteAll(callerFd_, std::string(reply, 3));
}

// A minimal telnet client: data bytes out of the stream, and answers that
// accept binary, echo and suppress-go-ahead from the door and refuse the
// rest, each option answered once per kind of request.
void DoorRun::TelnetDecode(const std::string& raw) {
  // The state lives in telnetState_ between calls, so a command split over two reads is still
  // decoded. kData has to stay 0, the value the field starts with.
  enum { kData, kAfterIac, kOption, kSub, kSubIac };
  std::string data;
  data.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    if (telnetState_ == kData && b != kIac) {
      // A run of data bytes up to the next IAC, at once.
      const void* iac = std::memchr(raw.data() + i, kIac, raw.size() - i);
      const size_t end = iac ? static_cast<size_t>(static_cast<const char*>(iac) - raw.data()) : raw.size();
      data.append(raw, i, end - i);
      // The loop's own increment then lands on the IAC: for "AB" followed by 255, end is 2, i
      // becomes 1 and the next round looks at index 2.
      i = end - 1;
      continue;
    }
    switch (telnetState_) {
      case kData:
        if (b == kIac) {
          telnetState_ = kAfterIac;
        } else {
          data += static_cast<char>(b);
        }
        break;
      case kAfterIac:
        // A doubled 255 stands for one data byte of that value.
        if (b == kIac) {
          data += static_cast<char>(kIac);
          telnetState_ = kData;
        } else if (b >= kWill && b <= kDont) {
          telnetCommand_ = b;
          telnetState_ = kOption;
        } else if (b == kSb) {
          telnetState_ = kSub;
        } else {
          // Other commands have no option byte and are dropped.
          telnetState_ = kData;
        }
        break;
      case kOption: {
        telnetState_ = kData;
        bool positive = telnetCommand_ == kWill || telnetCommand_ == kDo;
        // Kind 0 is about what the door does itself (WILL, WONT), kind 1 about what it asks of the
        // caller (DO, DONT); each has its own answered_ flag per option.
        int kind = (telnetCommand_ == kWill || telnetCommand_ == kWont) ? 0 : 1;
        // Refusals and repeats get no reply, which keeps the two sides from answering each other
        // for ever.
        if (!positive || answered_[b][kind]) break;
        answered_[b][kind] = true;
        // Echo is accepted only as the door's own job: WILL 1 gets DO 1, but DO 1 gets WONT 1.
        bool accept = b == kOptBinary || b == kOptSga || (kind == 0 && b == kOptEcho);
        if (kind == 0) {
          SendTelnet(accept ? kDo : kDont, b);
        } else {
          SendTelnet(accept ? kWill : kWont, b);
        }
        break;
      }
      // The content of a subnegotiation is thrown away up to IAC SE; an IAC followed by another
      // byte does not end it.
      case kSub:
        if (b == kIac) telnetState_ = kSubIac;
        break;
      case kSubIac:
        telnetState_ = (b == kSe) ? kData : kSub;
        break;
    }
  }
  callerData_ += data;
  if (setup_.screens) caller_->Feed(data);
}

// Takes the descriptor by reference: at the end of the stream it is closed and set to -1, so that
// neither Pump nor the destructor uses it again.
void DoorRun::ReadPipe(int& fd, std::string& into) {
  if (fd < 0) return;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      close(fd);
      fd = -1;
    }
    break;
  }
}

// Collects the exit status once. Afterwards the process number may belong to another process,
// which is why exited_ is checked before each kill.
void DoorRun::Reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return;
  exited_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    termSignal_ = WTERMSIG(status);
  }
}

// Makes one full pass even with 0 ms, so Pump(0) takes what is there without waiting.
void DoorRun::Pump(int ms) {
  int64_t deadline = NowMs() + ms;
  do {
    TryConnect();
    pollfd fds[4];
    int count = 0;
    for (int fd : {sysopStalled_ ? -1 : ptyMaster_, callerFd_, stdoutFd_, stderrFd_}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    int64_t left = deadline - NowMs();
    // Never waits longer than 10 ms at a stretch, because neither the door's end nor its starting
    // to listen wakes the poll.
    int wait = static_cast<int>(left < 0 ? 0 : (left > 10 ? 10 : left));
    poll(fds, static_cast<nfds_t>(count), wait);
    ReadSysop();
    ReadCaller();
    ReadPipe(stdoutFd_, stdout_);
    ReadPipe(stderrFd_, stderr_);
    Reap(false);
  } while (NowMs() < deadline);
}

bool DoorRun::WaitUntil(const std::function<bool()>& done, int guardMs) {
  int64_t deadline = NowMs() + guardMs;
  for (;;) {
    Pump(0);
    if (done()) return true;
    if (NowMs() >= deadline) return false;
    if (exited_) {
      // Nothing more will come; take what is left and decide.
      Pump(50);
      return done();
    }
    Pump(10);
  }
}

// This and the next three look at the emulated screens, which are fed only while setup_.screens is
// on; without it they find nothing new to match.
bool DoorRun::WaitSysop(int column, int row, const std::string& text, int guardMs) {
  return WaitUntil([&] { return sysop_->Shows(column, row, text); }, guardMs);
}

bool DoorRun::WaitSysopContains(const std::string& text, int guardMs) {
  return WaitUntil([&] { return sysop_->Contains(text); }, guardMs);
}

bool DoorRun::WaitCaller(int column, int row, const std::string& text, int guardMs) {
  return WaitUntil([&] { return caller_->Shows(column, row, text); }, guardMs);
}

bool DoorRun::WaitCallerContains(const std::string& text, int guardMs) {
  return WaitUntil([&] { return caller_->Contains(text); }, guardMs);
}

bool DoorRun::WaitCallerBytes(const std::string& bytes, size_t from, int guardMs) {
  // Each look searches only what came since the last one (and the few bytes
  // before it that a match could start in), so a long output is not read
  // again and again while it streams.
  size_t searchFrom = from;
  return WaitUntil(
      [&] {
        if (callerData_.find(bytes, searchFrom) != std::string::npos) return true;
        // For a text of 5 bytes keep is 4: with 100 bytes received and no match, the next look
        // starts at 96.
        const size_t keep = bytes.empty() ? 0 : bytes.size() - 1;
        if (callerData_.size() > searchFrom + keep) searchFrom = callerData_.size() - keep;
        return false;
      },
      guardMs);
}

void DoorRun::Settle(int quietMs, int guardMs) {
  int64_t deadline = NowMs() + guardMs;
  // The buffers only grow, so a changed sum means that new bytes have come on at least one stream.
  // Output held back by a stalled terminal does not count.
  size_t seen = sysopRaw_.size() + callerRaw_.size() + stdout_.size() + stderr_.size();
  int64_t quietSince = NowMs();
  while (NowMs() < deadline) {
    Pump(10);
    size_t now = sysopRaw_.size() + callerRaw_.size() + stdout_.size() + stderr_.size();
    if (now != seen) {
      seen = now;
      quietSince = NowMs();
    } else if (NowMs() - quietSince >= quietMs) {
      return;
    }
  }
}

bool DoorRun::WaitExit(int guardMs) {
  int64_t deadline = NowMs() + guardMs;
  while (!exited_ && NowMs() < deadline) Pump(10);
  if (!exited_) {
    kill(pid_, SIGKILL);
    // Waits for the killed door, so exited_ is true even when this method returns false; the Pump
    // after it takes the last output for Describe.
    Reap(true);
    Pump(20);
    exitCode_ = -1;
    return false;
  }
  // Whatever the door wrote before it ended is still in the buffers.
  Pump(50);
  return true;
}

int64_t DoorRun::CallerRoundTripMicros(const std::string& bytes, size_t expect, int guardMs) {
  // Counts decoded data bytes from the present end of the buffer. Output still under way from
  // earlier would count as well, so the line should be quiet before the call.
  size_t target = callerData_.size() + expect;
  auto start = std::chrono::steady_clock::now();
  CallerTypes(bytes);
  int64_t deadline = NowMs() + guardMs;
  while (callerData_.size() < target && callerFd_ >= 0 && NowMs() < deadline) {
    pollfd fds[2] = {{callerFd_, POLLIN, 0}, {ptyMaster_, POLLIN, 0}};
    // Without a console pty only the first entry is polled, and the second keeps its revents of 0.
    poll(fds, ptyMaster_ >= 0 ? 2 : 1, 5);
    ReadCaller();
    // The sysop's terminal is read as well, or a door blocked on drawing there could not answer
    // the caller.
    if (fds[1].revents) ReadSysop();
  }
  // Also reached, before the guard is over, when the door drops the line.
  if (callerData_.size() < target) return -1;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

void DoorRun::SendSignal(int signal) {
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

// Works after the door's end because the harness still holds the slave. Headless there is no
// terminal and the result is empty. A difference reads like "c_cc[0] before 3 after 0; ".
std::string DoorRun::TerminalDifference() const {
  if (ptySlave_ < 0) return "";
  termios after{};
  if (tcgetattr(ptySlave_, &after) != 0) return "tcgetattr failed";
  std::string diff;
  char line[96];
  auto flag = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) {
      std::snprintf(line, sizeof line, "%s before %#o after %#o; ", name, static_cast<unsigned>(a),
                    static_cast<unsigned>(b));
      diff += line;
    }
  };
  flag("c_iflag", before_.c_iflag, after.c_iflag);
  flag("c_oflag", before_.c_oflag, after.c_oflag);
  flag("c_cflag", before_.c_cflag, after.c_cflag);
  flag("c_lflag", before_.c_lflag, after.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before_.c_cc[i] != after.c_cc[i]) {
      std::snprintf(line, sizeof line, "c_cc[%d] before %d after %d; ", i, before_.c_cc[i],
                    after.c_cc[i]);
      diff += line;
    }
  }
  return diff;
}

// Reads nothing new: it shows the screens and buffers as the last Pump left them.
std::string DoorRun::Describe() const {
  std::string out;
  if (exited_) {
    out += termSignal_ ? "the door was ended by signal " + std::to_string(termSignal_) + "\n"
                       : "the door ended with exit code " + std::to_string(exitCode_) + "\n";
  } else {
    out += "the door is still running\n";
  }
  out += "sysop's screen:\n" + sysop_->Dump();
  if (setup_.line != CallerLine::kNone) out += "caller's screen:\n" + caller_->Dump();
  if (!stdout_.empty()) out += "stdout: " + stdout_ + "\n";
  if (!stderr_.empty()) out += "stderr: " + stderr_ + "\n";
  return out;
}

}  // namespace harness
