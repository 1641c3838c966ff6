#include "pc/linux/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pc {
namespace {

// The terminal in raw mode, for EmergencyRestore (one at a time).
std::atomic<int> gRawFd{-1};
struct termios gRawSaved {};

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";

// tcsetattr from a background process group would stop the door with
// SIGTTOU; with SIGTTOU blocked the call goes through. `when` is TCSADRAIN,
// or TCSANOW for a terminal whose output must never be waited for.
int SetAttributes(int fd, const struct termios& settings, int when = TCSADRAIN) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  int result;
  do {
    result = tcsetattr(fd, when, &settings);
  } while (result != 0 && errno == EINTR);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

Terminal::~Terminal() { Close(); }

bool Terminal::Open(const char* path) {
  Close();
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool Terminal::EnterRawMode() {
  if (fd_ < 0) return false;
  struct termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gRawSaved = saved_;
  gRawFd.store(fd_);
  if (SetAttributes(fd_, raw, neverWait_ ? TCSANOW : TCSADRAIN) != 0) {
    gRawFd.store(-1);
    return false;
  }
  raw_ = true;
  return true;
}

void Terminal::RestoreMode() {
  if (fd_ < 0 || !raw_) return;
  SetAttributes(fd_, saved_, neverWait_ ? TCSANOW : TCSADRAIN);
  raw_ = false;
  gRawFd.store(-1);
}

bool Terminal::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  if (neverWait_) {
    // Past the bound (a terminal that has stopped reading) the bytes are
    // dropped; the renderer skips frames while anything is kept, so what
    // is dropped here is a bell or a reset, never half a frame.
    constexpr size_t kKeepBound = 256 * 1024;
    if (kept_.size() + bytes.size() <= kKeepBound) kept_.append(bytes);
    Backlogged();
    return fd_ >= 0;
  }
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd_, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {fd_, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

void Terminal::SetWritesNeverWait(bool never) {
  neverWait_ = never;
  if (!never) kept_.clear();
}

bool Terminal::Backlogged() {
  while (!kept_.empty() && fd_ >= 0) {
    ssize_t n = write(fd_, kept_.data(), kept_.size());
    if (n > 0) {
      kept_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // Gone: the next read finds the hang-up.
    kept_.clear();
    return false;
  }
  return false;
}

int Terminal::Read(unsigned char* buffer, size_t capacity) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = read(fd_, buffer, capacity);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return -1;  // hung up
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    return -1;
  }
}

bool Terminal::WindowSize(int& columns, int& rows) const {
  struct winsize size {};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool Terminal::JoinWaitSet(int waitSet, uint32_t tag) {
  LeaveWaitSet();
  if (fd_ < 0 || waitSet < 0) return false;
  struct epoll_event event {};
  event.events = EPOLLIN;
  event.data.u32 = tag;
  if (epoll_ctl(waitSet, EPOLL_CTL_ADD, fd_, &event) != 0) return false;
  waitSet_ = waitSet;
  return true;
}

void Terminal::LeaveWaitSet() {
  if (waitSet_ < 0) return;
  // Before the descriptor goes: a set keeps a file that another descriptor
  // (a child's, say) still holds open.
  epoll_ctl(waitSet_, EPOLL_CTL_DEL, fd_, nullptr);
  waitSet_ = -1;
}

void Terminal::Close() {
  if (fd_ < 0) return;
  LeaveWaitSet();
  RestoreMode();
  close(fd_);
  fd_ = -1;
  neverWait_ = false;
  kept_.clear();
}

void Terminal::EmergencyRestore() {
  int fd = gRawFd.exchange(-1);
  if (fd < 0) return;
  ssize_t ignored = write(fd, kResetSequence, sizeof kResetSequence - 1);
  (void)ignored;
  tcsetattr(fd, TCSANOW, &gRawSaved);
}

}  // namespace pc
