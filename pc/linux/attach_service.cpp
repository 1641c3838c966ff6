#include "pc/linux/attach_service.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "pc/linux/rendezvous.h"

namespace pc {
namespace {

// The socket's path for the async-signal-safe removal.
char gSocketPath[108] = {};
std::atomic<bool> gSocketMade{false};

// How long a connecting client has to send its one request.
constexpr int kRequestWaitMs = 2000;

std::string TerminalName(int fd) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) == 0) return name;
  return "a terminal";
}

// The door takes a passed terminal by opening it anew (a description of
// its own): a terminal of another user (one that `su` or `sudo -u` was run
// on) the door's user may not open.
bool CanReopen(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int reopened = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (reopened < 0) return false;
  close(reopened);
  return true;
}

}  // namespace

bool AttachService::Start(const std::string& ownConsole, std::function<void()> wake, std::string& problem) {
  std::string directory = rendezvous::PrivateDirectory(true, problem);
  if (directory.empty()) return false;
  // Sockets of doors that were killed before they could remove theirs.
  for (const std::string& path : rendezvous::DoorSockets(directory)) {
    int fd = -1;
    std::string ignored;
    if (rendezvous::Connect(path, fd, ignored) == rendezvous::ConnectResult::kStale) unlink(path.c_str());
    if (fd >= 0) close(fd);
  }
  const std::string path = rendezvous::SocketPath(directory, static_cast<long>(getpid()));
  if (path.size() >= sizeof gSocketPath) {
    problem = path + ": the path is too long for a socket";
    return false;
  }
  listenFd_ = rendezvous::Listen(path, problem);
  if (listenFd_ < 0) return false;
  std::memcpy(gSocketPath, path.c_str(), path.size() + 1);
  gSocketMade.store(true);
  eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ownConsole_ = ownConsole;
  wake_ = std::move(wake);
  report_.pid = static_cast<long>(getpid());
  report_.doing = "starting";
  std::thread([this] { Serve(); }).detach();
  return true;
}

void AttachService::Stop() { RemoveSocketNow(); }

void AttachService::RemoveSocketNow() {
  if (gSocketMade.exchange(false)) unlink(gSocketPath);
}

void AttachService::SetStatus(int node, const char* caller, int callerLength, int minutesOn, int minutesLeft,
                              const char* doing) {
  std::lock_guard<std::mutex> hold(lock_);
  report_.node = node;
  report_.caller.assign(caller, callerLength > 0 ? static_cast<size_t>(callerLength) : 0);
  report_.minutesOn = minutesOn;
  report_.minutesLeft = minutesLeft;
  report_.doing = doing != nullptr ? doing : "";
}

void AttachService::OwnConsoleGone() {
  std::lock_guard<std::mutex> hold(lock_);
  ownConsole_.clear();
}

int AttachService::TakeTerminal() {
  std::lock_guard<std::mutex> hold(lock_);
  int fd = pendingTerminal_;
  pendingTerminal_ = -1;
  changed_.store(sessionGone_ || repaintWanted_);
  return fd;
}

bool AttachService::SysopGone() {
  std::lock_guard<std::mutex> hold(lock_);
  return sessionGone_;
}

bool AttachService::TakeRepaint() {
  std::lock_guard<std::mutex> hold(lock_);
  const bool wanted = repaintWanted_;
  repaintWanted_ = false;
  changed_.store(sessionGone_ || pendingTerminal_ >= 0);
  return wanted;
}

void AttachService::Detached() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    endWanted_ = true;
    changed_.store(false);
    if (pendingTerminal_ >= 0) {
      close(pendingTerminal_);
      pendingTerminal_ = -1;
    }
  }
  uint64_t one = 1;
  ssize_t ignored = write(eventFd_, &one, sizeof one);
  (void)ignored;
}

void AttachService::EndSession(bool tell) {
  // Service thread, lock held.
  if (sessionFd_ >= 0) {
    if (tell) rendezvous::SendMessage(sessionFd_, rendezvous::FormatAttachAnswer(rendezvous::AttachAnswer::kDetached));
    close(sessionFd_);
  }
  sessionFd_ = -1;
  sessionWhere_.clear();
  sessionGone_ = false;
  endWanted_ = false;
  repaintWanted_ = false;
}

void AttachService::Serve() {
  for (;;) {
    int session;
    bool watchSession;
    {
      std::lock_guard<std::mutex> hold(lock_);
      session = sessionFd_;
      watchSession = session >= 0 && !sessionGone_;
    }
    struct pollfd fds[3] = {{listenFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}, {watchSession ? session : -1, POLLIN, 0}};
    int n = poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      uint64_t count;
      ssize_t ignored = read(eventFd_, &count, sizeof count);
      (void)ignored;
      std::lock_guard<std::mutex> hold(lock_);
      if (endWanted_) EndSession(!sessionGone_);
    }
    if (fds[2].revents != 0) {
      // After its request the client only asks for repaints; anything else
      // is its end (or a misbehaving client, treated the same).
      std::string text;
      const bool repaint = rendezvous::ReceiveMessage(session, text, nullptr, 0) &&
                           rendezvous::ParseRequest(text) == rendezvous::Request::kRepaint;
      std::lock_guard<std::mutex> hold(lock_);
      if (sessionFd_ == session) {
        (repaint ? repaintWanted_ : sessionGone_) = true;
        changed_.store(true);
        if (wake_) wake_();
      }
    }
    if (fds[0].revents != 0) {
      int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) Answer(connection);
    }
  }
}

void AttachService::Answer(int connection) {
  using rendezvous::AttachAnswer;
  if (!rendezvous::PeerIsThisUser(connection)) {
    close(connection);
    return;
  }
  std::string text;
  int passed = -1;
  if (!rendezvous::ReceiveMessage(connection, text, &passed, kRequestWaitMs)) {
    close(connection);
    return;
  }
  const rendezvous::Request request = rendezvous::ParseRequest(text);
  if (request == rendezvous::Request::kWho) {
    if (passed >= 0) close(passed);
    std::string report;
    {
      std::lock_guard<std::mutex> hold(lock_);
      rendezvous::NodeReport now = report_;
      if (shellRunning_.load()) now.doing = "shell";
      report = rendezvous::FormatReport(now);
    }
    rendezvous::SendMessage(connection, report);
    close(connection);
    return;
  }
  if (request != rendezvous::Request::kAttach) {
    if (passed >= 0) close(passed);
    close(connection);
    return;
  }
  std::string answer;
  bool keep = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!ownConsole_.empty()) {
      answer = rendezvous::FormatAttachAnswer(AttachAnswer::kOwnConsole, ownConsole_);
    } else if (sessionFd_ >= 0) {
      answer = rendezvous::FormatAttachAnswer(AttachAnswer::kBusy, sessionWhere_);
    } else if (passed < 0 || !isatty(passed)) {
      answer = rendezvous::FormatAttachAnswer(AttachAnswer::kNotTerminal);
    } else if (!CanReopen(passed)) {
      answer = rendezvous::FormatAttachAnswer(AttachAnswer::kCannotReopen, TerminalName(passed));
    } else {
      answer = rendezvous::FormatAttachAnswer(AttachAnswer::kAttached);
      sessionFd_ = connection;
      sessionWhere_ = TerminalName(passed);
      sessionGone_ = false;
      endWanted_ = false;
      pendingTerminal_ = passed;
      passed = -1;
      keep = true;
    }
    rendezvous::SendMessage(connection, answer);
    if (keep) {
      changed_.store(true);
      if (wake_) wake_();
    }
  }
  if (passed >= 0) close(passed);
  if (!keep) close(connection);
}

}  // namespace pc
