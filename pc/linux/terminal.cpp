#include "pc/linux/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "pc/linux/unique_fd.h"

namespace pc {
namespace {

// The terminal in raw mode, for EmergencyRestore (one at a time).
std::atomic<int> gRawFd{-1};
struct termios gRawSaved {};

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";

// tcsetattr and tcflush from a background process group would stop the
// door with SIGTTOU; with SIGTTOU blocked the calls go through.
template <typename Call>
int WithoutSigttou(Call call) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  int result;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

// The settings take effect at once (TCSANOW): a terminal's output is never
// waited for, and raw mode leaves output processing as it was, so what is
// still queued reads the same either way.
int SetAttributes(int fd, const struct termios& settings) {
  return WithoutSigttou([&] { return tcsetattr(fd, TCSANOW, &settings); });
}

}  // namespace

Terminal::~Terminal() { Close(); }

bool Terminal::Open(const char* path) {
  Close();
  UniqueFd fd(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen() || !isatty(fd.Get()) || tcgetattr(fd.Get(), &saved_) != 0) return false;
  fd_ = fd.Release();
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
  if (SetAttributes(fd_, raw) != 0) {
    gRawFd.store(-1);
    return false;
  }
  raw_ = true;
  return true;
}

void Terminal::RestoreMode() {
  if (fd_ < 0 || !raw_) return;
  SetAttributes(fd_, saved_);
  raw_ = false;
  gRawFd.store(-1);
}

bool Terminal::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  // Past the bound (a terminal that has stopped reading) the bytes are
  // dropped; the renderer skips frames while anything is kept, so what is
  // dropped here is a bell or a reset, never half a frame.
  constexpr size_t kKeepBound = 256 * 1024;
  if (kept_.size() + bytes.size() <= kKeepBound) kept_.append(bytes);
  Backlogged();
  return fd_ >= 0;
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

bool Terminal::Drain(std::string_view last, int stallMs, int totalMs) {
  if (fd_ < 0) return false;
  kept_.append(last);
  int waited = 0, stalled = 0;
  size_t left = kept_.size();
  while (Backlogged() && stalled < stallMs && waited < totalMs) {
    constexpr int kStepMs = 10;
    struct pollfd p {fd_, POLLOUT, 0};
    if (poll(&p, 1, kStepMs) < 0 && errno != EINTR) break;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    waited += kStepMs;
    stalled = kept_.size() < left ? 0 : stalled + kStepMs;
    left = kept_.size();
  }
  if (kept_.empty()) return true;
  // A terminal that takes nothing more: what it has not read of the door's
  // output goes, so that the reset fits in its queue.
  kept_.clear();
  const int fd = fd_;
  WithoutSigttou([fd] { return tcflush(fd, TCOFLUSH); });
  ssize_t ignored = write(fd_, last.data(), last.size());
  (void)ignored;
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
