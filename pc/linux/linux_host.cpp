#include "pc/linux/linux_host.h"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/core/machine.h"
#include "pc/pc.h"
#include "pc/linux/caller_tty_mode.h"
#include "pc/linux/signals.h"

namespace pc {
namespace {

void RestoreAtExit() {
  Terminal::EmergencyRestore();
  linux_lines::RestoreCallerTerminals();
  AttachService::RemoveSocketNow();
}

// The coarse monotonic clock (a few milliseconds fine, and several times
// cheaper to read): enough for the draw and Ctrl-C intervals, which are
// looked at for every character written.
uint64_t CoarseMicros() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

LinuxHost::LinuxHost() {
  linux_signals::Install(&RestoreAtExit);
  waitSet_ = epoll_create1(EPOLL_CLOEXEC);
  struct epoll_event wake {};
  wake.events = EPOLLIN;
  wake.data.u32 = kWakeTag;
  if (waitSet_ >= 0 && epoll_ctl(waitSet_, EPOLL_CTL_ADD, linux_signals::WakeFd(), &wake) != 0) {
    close(waitSet_);
    waitSet_ = -1;
  }
  pid_t holder = 0;
  bool heldElsewhere = false;
  if (terminal_.Open()) {
    ownTerminal_ = TerminalDevice(terminal_.Fd());
    // One terminal, one door: a terminal that already shows another door
    // is left to that door, its settings untouched.
    heldElsewhere = !consoleLock_.Take(ownTerminal_, holder);
    hasTerminal_ = !heldElsewhere && terminal_.EnterRawMode();
  }
  if (!hasTerminal_) terminal_.Close();
  stderrDevice_ = TerminalDevice(STDERR_FILENO);
  StartAttachService();
  if (!hasTerminal_ && !heldElsewhere && !attachProblem_.empty()) {
    WriteStandardError("quillory: no sysop terminal can attach to this door: " + attachProblem_);
  }
  if (heldElsewhere) {
    std::string line = "quillory: this terminal is the console of another door";
    if (holder > 0) line += " (process " + std::to_string(holder) + ")";
    line += "; this door runs without a terminal";
    line += attachProblem_.empty() ? ": quillory attach --pid " + std::to_string(getpid()) + " watches it."
                                   : " and no sysop terminal can attach to it: " + attachProblem_;
    WriteStandardError(line);
    // Nothing more of this door goes to that terminal; the door that shows
    // it draws its screen anew over the line above.
    if (stderrDevice_ == ownTerminal_) stderrQuiet_ = true;
    if (holder > 0 && holder != getpid()) kill(holder, SIGWINCH);
  }
  // Whatever way the process leaves, the terminal is given back.
  std::atexit(RestoreAtExit);
}

LinuxHost::~LinuxHost() {
  if (hasTerminal_) {
    terminal_.Drain(kTerminalReset, kDrainStallMs, kDrainTotalMs);
    terminal_.Close();
  }
  if (waitSet_ >= 0) close(waitSet_);
}

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

LocalDateTime LinuxHost::Now() {
  // The coarse real-time clock (a few milliseconds fine, finer than the
  // PC's own 55 ms tick, and several times cheaper to read than the fine
  // one): the door reads the tick count for every character it sends.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  time_t seconds = now.tv_sec;
  // The local time of the last second asked for, per thread: the door reads
  // the clock (the BIOS tick count) for every character it sends, and the
  // conversion to local time is the costly part. A new second, a clock set
  // or a midnight is converted afresh.
  thread_local time_t cachedSeconds = -1;
  thread_local struct tm cachedLocal {};
  if (seconds != cachedSeconds) {
    localtime_r(&seconds, &cachedLocal);
    cachedSeconds = seconds;
  }
  const struct tm& local = cachedLocal;
  LocalDateTime result{};
  result.year = static_cast<uint16_t>(local.tm_year + 1900);
  result.month = static_cast<uint16_t>(local.tm_mon + 1);
  result.day = static_cast<uint16_t>(local.tm_mday);
  result.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  result.hour = static_cast<uint16_t>(local.tm_hour);
  result.minute = static_cast<uint16_t>(local.tm_min);
  result.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  result.hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
  return result;
}

// The driver reads the count for every character it sends: pc/core holds
// one count for kTickReadsPerClockRead reads, and reads it afresh at the
// first read after every wait (so a count never outlives a wait).
uint32_t LinuxHost::BiosTickCount() { return ReadBiosTickCount(); }

uint32_t LinuxHost::ReadBiosTickCount() {
  // The same count as from Now(), without building the whole date: the
  // local seconds of the day are converted once a second.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  thread_local time_t cachedSeconds = -1;
  thread_local uint64_t cachedSecondOfDay = 0;
  // The count of the last call holds for the rest of its hundredth of a
  // second: the driver reads it for every character it sends.
  thread_local long hundredthFrom = 0, hundredthUntil = 0;
  thread_local uint32_t cachedTicks = 0;
  if (now.tv_sec == cachedSeconds && now.tv_nsec >= hundredthFrom && now.tv_nsec < hundredthUntil) {
    return cachedTicks;
  }
  if (now.tv_sec != cachedSeconds) {
    struct tm local {};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const uint64_t second = static_cast<uint64_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    cachedSecondOfDay = (static_cast<uint64_t>(local.tm_hour) * 60u + static_cast<uint64_t>(local.tm_min)) * 60u + second;
    cachedSeconds = seconds;
  }
  const uint64_t hundredths = static_cast<uint64_t>(now.tv_nsec / 10000000);
  const uint64_t msOfDay = cachedSecondOfDay * 1000u + hundredths * 10u;
  hundredthFrom = static_cast<long>(hundredths) * 10000000L;
  hundredthUntil = hundredthFrom + 10000000L;
  cachedTicks = static_cast<uint32_t>(msOfDay * 1193180ull / 65536000ull);
  return cachedTicks;
}

uint64_t LinuxHost::MonotonicMicros() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

int LinuxHost::MillisUntil(uint64_t deadline) {
  uint64_t now = MonotonicMicros();
  if (now >= deadline) return 0;
  uint64_t ms = (deadline - now + 999) / 1000;
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

void LinuxHost::Sleep(uint32_t ms) {
  Draw();
  uint64_t deadline = MonotonicMicros() + static_cast<uint64_t>(ms) * 1000u;
  while (!linux_signals::EndPending()) {
    // What the lines bring meanwhile is taken as it arrives: the door's
    // receive handler runs here, as it would during a delay on the PC.
    ServiceLines();
    int timeout = MillisUntil(deadline);
    if (timeout == 0) return;
    // Keys typed meanwhile are taken into the queue, so that a Ctrl-C ends
    // even a long delay; they are not lost.
    struct pollfd fds[2] = {{linux_signals::WakeFd(), POLLIN, 0}, {hasTerminal_ ? terminal_.Fd() : -1, POLLIN, 0}};
    int n = WaitOn(fds, timeout);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0) continue;
    if (fds[0].revents != 0) HandleSignalWake();
    if (fds[1].revents != 0) ReadTerminal();
  }
}

void LinuxHost::WaitForInput(uint32_t maxMs) {
  Draw();
  uint64_t deadline = MonotonicMicros() + static_cast<uint64_t>(maxMs) * 1000u;
  for (;;) {
    // Before it sleeps: what a line brought (while the door was busy, or
    // while a wake-up was already taken) ends the wait at once.
    if (ServiceLines()) return;
    if (!keys_.empty() || linux_signals::EndPending()) return;
    int timeout = MillisUntil(deadline);
    int escapeWait = ExpireEscape();
    if (!keys_.empty()) return;
    // A wait that sleeps its whole timeout has reached the deadline: it
    // sleeps at least the milliseconds asked for, and MillisUntil rounds up.
    bool untilDeadline = true;
    if (escapeWait >= 0 && escapeWait < timeout) {
      timeout = escapeWait;
      untilDeadline = false;
    }
    struct pollfd fds[2] = {{linux_signals::WakeFd(), POLLIN, 0}, {hasTerminal_ ? terminal_.Fd() : -1, POLLIN, 0}};
    int n = WaitOn(fds, timeout);
    if (n < 0 && errno != EINTR) return;
    // The terminal had nothing for the whole wait: the key poll that follows
    // need not ask it again.
    terminalQuiet_ = n >= 0 && fds[1].revents == 0;
    if (n > 0) {
      if (fds[0].revents != 0) {
        // A line brought something, or a signal came: the handler runs for
        // what arrived, and the caller looks at what the signal left.
        HandleSignalWake();
        ServiceLines();
        return;
      }
      if (fds[1].revents != 0) ReadTerminal();
    }
    if (!keys_.empty()) return;
    // The wait's end needs no clock read when the wait slept until it (the
    // idle release, every tick).
    if ((n == 0 && untilDeadline) || MillisUntil(deadline) == 0) {
      ExpireEscape();
      return;
    }
  }
}

// The lines wake the door's thread through the signals' eventfd: every
// wait then watches one descriptor for both (and the terminal).
void LinuxHost::WakeForLineInput() { linux_signals::Wake(); }

int LinuxHost::WaitOn(struct pollfd (&fds)[2], int timeout) {
  fds[0].revents = 0;
  fds[1].revents = 0;
  if (waitSet_ >= 0) {
    // The terminal is in the set while the wait watches it: it joins once
    // (a new or attached terminal at its first wait) and leaves with it.
    const bool watchTerminal = fds[1].fd >= 0 && fds[1].fd == terminal_.Fd();
    if (watchTerminal && !terminal_.InWaitSet() && !terminal_.JoinWaitSet(waitSet_, kTerminalTag)) {
      // A terminal that epoll cannot watch: the waits poll from now on.
      close(waitSet_);
      waitSet_ = -1;
    } else if (!watchTerminal && terminal_.InWaitSet()) {
      terminal_.LeaveWaitSet();
    }
  }
  if (waitSet_ < 0) return poll(fds, 2, timeout);
  struct epoll_event events[2];
  const int n = epoll_wait(waitSet_, events, 2, timeout);
  for (int i = 0; i < n; ++i) {
    const uint32_t got = events[i].events;
    short revents = 0;
    if (got & EPOLLIN) revents |= POLLIN;
    if (got & EPOLLHUP) revents |= POLLHUP;
    if (got & EPOLLERR) revents |= POLLERR;
    fds[events[i].data.u32 == kWakeTag ? 0 : 1].revents = revents;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------

void LinuxHost::ReadTerminal() {
  if (!hasTerminal_) return;
  unsigned char buffer[256];
  for (;;) {
    int n = terminal_.Read(buffer, sizeof buffer);
    if (n < 0) {
      TerminalGone();
      return;
    }
    if (n == 0) return;
    bool ctrlBreak = false;
    const int keyBytes = attached_ ? BytesBeforeDetachKey(buffer, n) : n;
    for (int i = 0; i < keyBytes; ++i) decoder_.Feed(buffer[i], keys_, ctrlBreak);
    if (ctrlBreak) linux_signals::RequestEnd(255);
    escapeSince_ = MonotonicMicros();
    if (keyBytes < n) {
      DetachTerminal();
      return;
    }
  }
}

int LinuxHost::ExpireEscape() {
  if (!decoder_.Pending()) return -1;
  uint64_t deadline = escapeSince_ + KeyDecoder::kEscapeWaitMicros;
  int left = MillisUntil(deadline);
  if (left > 0) return left;
  decoder_.Expire(keys_);
  return -1;
}

bool LinuxHost::KeyWaiting() {
  if (keys_.empty()) {
    if (!terminalQuiet_) ReadTerminal();
    terminalQuiet_ = false;
    ExpireEscape();
  }
  return !keys_.empty();
}

bool LinuxHost::PeekKey(uint8_t& first, uint8_t& second) {
  first = second = 0;
  if (keys_.empty()) {
    ReadTerminal();
    ExpireEscape();
  }
  if (keys_.empty()) return false;
  first = static_cast<uint8_t>(keys_[0]);
  if (first != 0) return true;
  // The decoder queues an extended key's two bytes together.
  if (keys_.size() < 2) return false;
  second = static_cast<uint8_t>(keys_[1]);
  return true;
}

uint8_t LinuxHost::ReadKey() {
  for (;;) {
    if (keys_.empty()) ReadTerminal();
    if (keys_.empty()) ExpireEscape();
    if (!keys_.empty()) {
      uint8_t key = static_cast<uint8_t>(keys_.front());
      keys_.erase(0, 1);
      return key;
    }
    // Ctrl-Break, hang-up and terminate end the program here, at the
    // console operation that waits.
    if (linux_signals::EndPending()) CheckPendingEnd();
    // Received characters keep arriving while the door waits for a local key.
    ServiceLines();
      Draw();
    int timeout = ExpireEscape();
    struct pollfd fds[2] = {{linux_signals::WakeFd(), POLLIN, 0}, {hasTerminal_ ? terminal_.Fd() : -1, POLLIN, 0}};
    int n = WaitOn(fds, timeout);
    if (n > 0 && fds[0].revents != 0) HandleSignalWake();
  }
}

// ---------------------------------------------------------------------------
// Sysop's screen
// ---------------------------------------------------------------------------

void LinuxHost::Draw() {
  if (attach_.Changed()) AttachChanged();
  if (!hasTerminal_) return;
  const uint8_t* cells = VideoCells();
  if (cells == nullptr) return;
  // A terminal that has not taken the last frame (slow, paused, no longer
  // read) skips this one: the view stays what the kept bytes will show, and
  // the first frame it takes again brings it up to date. It is asked again
  // at the next draw interval, not at every character written.
  lastDraw_ = CoarseMicros();
  if (terminal_.Backlogged()) return;
  int column = 1, row = 1;
  CursorScreenPosition(column, row);
  const bool visible = (CursorShape() & 0x2000) == 0;
  // Nothing changed since the last draw (a door waiting at its menu): the
  // terminal shows it already, unless what it shows was forgotten (a new,
  // resized or continued terminal, or a program ran on it: the view is not
  // valid then, or its cursor unknown).
  // Video memory that nobody wrote since that draw is not compared (a
  // waiting door draws at every tick).
  const uint32_t writes = VideoWriteCount();
  if (drawnValid_ && view_.valid && view_.column != 0 && column == drawn_.cursorColumn && row == drawn_.cursorRow && visible == drawn_.cursorVisible &&
      (writes == drawnWrites_ || std::memcmp(drawn_.cells.data(), cells, drawn_.cells.size()) == 0)) {
    drawnWrites_ = writes;
    return;
  }
  drawnWrites_ = writes;
  ScreenImage& wanted = drawn_;
  std::memcpy(wanted.cells.data(), cells, wanted.cells.size());
  wanted.cursorColumn = column;
  wanted.cursorRow = row;
  wanted.cursorVisible = visible;
  drawnValid_ = false;
  if (!view_.valid) terminal_.WindowSize(view_.columns, view_.rows);  // new, resized or continued
  RenderResult result = RenderScreen(view_, wanted);
  if (result.bytes.empty()) {
    view_ = result.view;
    drawnValid_ = true;
    return;
  }
  if (terminal_.Write(result.bytes)) {
    view_ = result.view;
    drawnValid_ = true;
  } else {
    TerminalGone();
  }
}

void LinuxHost::Present() {
  if (!hasTerminal_) return;
  if (++presentCalls_ % kClockLookEvery != 0) return;
  if (CoarseMicros() - lastDraw_ >= kPresentIntervalMicros) Draw();
}

void LinuxHost::Beep() {
  // A caller can send BELs by the thousand (in chat, in a displayed file);
  // the sysop hears a short burst (the two BELs of a message) and then at
  // most four beeps a second.
  if (!hasTerminal_) return;
  const uint64_t now = CoarseMicros();
  const uint64_t earned = (now - lastBeep_) / kBeepIntervalMicros;
  beepsLeft_ = static_cast<int>(std::min<uint64_t>(kBeepBurst, beepsLeft_ + earned));
  if (earned > 0) lastBeep_ = now;
  if (beepsLeft_ == 0) return;
  --beepsLeft_;
  terminal_.Write("\a");
}

bool LinuxHost::HasTerminal() { return hasTerminal_ && !attached_; }

void LinuxHost::StdOutCopy(const char* console, int consoleLength) {
  if ((hasTerminal_ && !attached_) || consoleLength <= 0 || stderrQuiet_) return;
  std::string lines;
  logText_.Convert(console, static_cast<size_t>(consoleLength), lines);
  const char* text = lines.data();
  int length = static_cast<int>(lines.size());
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<int>(n);
  }
}

void LinuxHost::HandleSignalWake() {
  linux_signals::DrainWake();
  if (linux_signals::TakeRepaint() && hasTerminal_) {
    // A resized or continued terminal: raw mode again (a stop may have
    // changed it) and every cell anew.
    terminal_.EnterRawMode();
    view_ = TerminalView{};
    drawnValid_ = false;
    Draw();
  }
}

void LinuxHost::WriteStandardError(const std::string& line) {
  if (stderrQuiet_) return;
  std::string text = line + "\n";
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void LinuxHost::WriteExitNote(const char* note) { WriteStandardError(note); }

void LinuxHost::NoteLineTerminal(int port, uint64_t device) {
  if (device == 0) return;
  // Where the caller reads, nothing of the sysop's goes: no message, no
  // screen.
  if (device == stderrDevice_) stderrQuiet_ = true;
  if (device != ownTerminal_ || portOnTerminal_ != 0) return;
  portOnTerminal_ = port;
  if (hasTerminal_ && !attached_) {
    // Given back as it was before the line takes it; no key read from it
    // (the caller's) stays behind.
    terminal_.Close();
    hasTerminal_ = false;
    decoder_.Reset();
    keys_.clear();
    consoleLock_.Release();
    attach_.OwnConsoleGone();
  }
  std::string line = "quillory: this door's terminal is the caller's line (COM" + std::to_string(port) +
                     "); the door runs without a terminal";
  line += attachProblem_.empty() ? ": quillory attach --pid " + std::to_string(getpid()) + " watches it."
                                 : " and no sysop terminal can attach to it: " + attachProblem_;
  WriteStandardError(line);
}

void LinuxHost::NoteLineDescriptor(int fd) {
  struct stat line;
  struct stat error;
  if (fstat(fd, &line) != 0 || fstat(STDERR_FILENO, &error) != 0) return;
  if (line.st_dev == error.st_dev && line.st_ino == error.st_ino) stderrQuiet_ = true;
}

void LinuxHost::TerminalGone() {
  if (attached_) {
    DetachTerminal();
    return;
  }
  attach_.OwnConsoleGone();
  // The sysop's terminal hung up or was closed: go on headless.
  terminal_.Close();
  hasTerminal_ = false;
  decoder_.Reset();
}

// ---------------------------------------------------------------------------
// Local log-on line
// ---------------------------------------------------------------------------

int LinuxHost::ReadLine(char* line, int capacity, int* length) {
  *length = 0;
  if (!hasTerminal_) return ReadStdInLine(line, capacity, length);
  for (;;) {
    uint8_t key = ReadKey();
    if (key == 0) {
      ReadKey();  // an extended key has no place in a line
    } else if (key == '\r') {
      ConsoleWriteChar('\r');
      ConsoleWriteChar('\n');
      Draw();
      return 0;
    } else if (key == '\b') {
      if (*length > 0) {
        --*length;
        ConsoleWriteChar('\b');
        ConsoleWriteChar(' ');
        ConsoleWriteChar('\b');
      }
    } else if (key >= 32 && *length < capacity) {
      line[(*length)++] = static_cast<char>(key);
      ConsoleWriteChar(key);
    }
    Draw();
  }
}

int LinuxHost::ReadStdInLine(char* line, int capacity, int* length) {
  constexpr int kReadFault = 30;
  bool any = false;
  for (;;) {
    if (linux_signals::EndPending()) CheckPendingEnd();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {linux_signals::WakeFd(), POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && fds[1].revents != 0) linux_signals::DrainWake();
    if (n < 0 || fds[0].revents == 0) continue;
    char c;
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return any ? 0 : kReadFault;
    any = true;
    if (c == '\n') return 0;
    if (c == '\r') continue;
    if (*length < capacity) line[(*length)++] = c;
  }
}

// ---------------------------------------------------------------------------
// Pending end and the final end
// ---------------------------------------------------------------------------

int LinuxHost::TakePendingEnd() {
  // Raw mode makes Ctrl-C a byte in the terminal's input: while the door is
  // busy and reads no keys, look for it now and then (the keys read with it
  // wait in the queue). The checks come here only every so many calls.
  if (hasTerminal_ && !linux_signals::EndPending() && !terminalQuiet_) {
    uint64_t now = CoarseMicros();
    if (now - lastBreakPoll_ >= kBreakPollIntervalMicros) {
      lastBreakPoll_ = now;
      ReadTerminal();
    }
  }
  // A plain load first: the exchange is a locked operation.
  if (!linux_signals::EndPending()) return -1;
  return linux_signals::TakePendingEnd();
}

void LinuxHost::PutBackTerminal() {
  if (!hasTerminal_) return;
  Draw();
  // The last screen stays visible: the main screen is used, and the cursor
  // is left where the console's cursor is.
  int column = 1, row = 1;
  CursorScreenPosition(column, row);
  ScreenToTerminal(view_, column, row);
  if (view_.column != column || view_.row != row) terminal_.Write(CursorMove(view_.column, view_.row, column, row));
  // A terminal that has stopped reading holds the end for a moment at most.
  terminal_.Drain(kTerminalReset, kDrainStallMs, kDrainTotalMs);
  terminal_.Close();
  hasTerminal_ = false;
}

void LinuxHost::Exit(int code) {
  PutBackTerminal();
  linux_lines::RestoreCallerTerminals();
  attach_.Stop();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace pc
