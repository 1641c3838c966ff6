#include "pc/linux/attach_service.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "pc/linux/rendezvous.h"

namespace pc {
namespace {

// The socket's path for the async-signal-safe removal.
char gSocketPath[108] = {};
// Set only once gSocketPath is complete, so a signal handler that finds it true can use the path.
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
  return UniqueFd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)).IsOpen();
}

}  // namespace

bool AttachService::Start(const std::string& ownConsole, std::function<void()> wake, std::string& problem) {
  std::string directory = rendezvous::PrivateDirectory(true, problem);
  if (directory.empty()) return false;
  // Sockets of doors that were killed before they could remove theirs.
  rendezvous::RemoveStaleSockets(directory);
  const std::string path = rendezvous::SocketPath(directory, static_cast<long>(getpid()));
  if (path.size() >= sizeof gSocketPath) {
    problem = path + ": the path is too long for a socket";
    return false;
  }
  listenFd_ = rendezvous::Listen(path, problem);
  if (!listenFd_.IsOpen()) return false;
  std::memcpy(gSocketPath, path.c_str(), path.size() + 1);
  gSocketMade.store(true);
  eventFd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  ownConsole_ = ownConsole;
  wake_ = std::move(wake);
  report_.pid = static_cast<long>(getpid());
  report_.doing = "starting";
  std::thread([this] { Serve(); }).detach();
  return true;
}

void AttachService::Stop() { RemoveSocketNow(); }

void AttachService::RemoveSocketNow() {
  // The exchange lets just one caller unlink, however many end paths come through here.
  if (gSocketMade.exchange(false)) unlink(gSocketPath);
}

void AttachService::SetStatus(int node, const char* caller, int callerLength, int minutesOn, int minutesLeft,
                              const char* doing) {
  std::lock_guard<std::mutex> hold(lock_);
  report_.node = node;
  // The caller's name is taken by length and needs no NUL; a length of zero or less gives an empty
  // name.
  report_.caller.assign(caller, callerLength > 0 ? static_cast<size_t>(callerLength) : 0);
  report_.minutesOn = minutesOn;
  report_.minutesLeft = minutesLeft;
  report_.doing = doing != nullptr ? doing : "";
}

void AttachService::OwnConsoleGone() {
  std::lock_guard<std::mutex> hold(lock_);
  ownConsole_.clear();
}

UniqueFd AttachService::TakeTerminal() {
  std::lock_guard<std::mutex> hold(lock_);
  UniqueFd fd = std::move(pendingTerminal_);
  changed_.store(sessionGone_ || repaintWanted_);
  return fd;
}

// Reading this does not reset it: a hang-up stays visible until the service thread ends the
// session.
bool AttachService::SysopGone() {
  std::lock_guard<std::mutex> hold(lock_);
  return sessionGone_;
}

bool AttachService::TakeRepaint() {
  std::lock_guard<std::mutex> hold(lock_);
  const bool wanted = repaintWanted_;
  repaintWanted_ = false;
  changed_.store(sessionGone_ || pendingTerminal_.IsOpen());
  return wanted;
}

void AttachService::Detached() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    endWanted_ = true;
    changed_.store(false);
    pendingTerminal_.Reset();
  }
  uint64_t one = 1;
  ssize_t ignored = write(eventFd_.Get(), &one, sizeof one);
  (void)ignored;
}

void AttachService::EndSession(bool tell) {
  // Service thread, lock held.
  if (sessionFd_.IsOpen() && tell) {
    rendezvous::SendMessage(sessionFd_.Get(), rendezvous::FormatAttachAnswer(rendezvous::AttachAnswer::kDetached));
  }
  sessionFd_.Reset();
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
      session = sessionFd_.Get();
      watchSession = session >= 0 && !sessionGone_;
    }
    struct pollfd fds[3] = {
        {listenFd_.Get(), POLLIN, 0}, {eventFd_.Get(), POLLIN, 0}, {watchSession ? session : -1, POLLIN, 0}};
    int n = poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      uint64_t count;
      ssize_t ignored = read(eventFd_.Get(), &count, sizeof count);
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
      if (sessionFd_.Get() == session) {
        (repaint ? repaintWanted_ : sessionGone_) = true;
        changed_.store(true);
        if (wake_) wake_();
      }
    }
    if (fds[0].revents != 0) {
      UniqueFd connection(accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.IsOpen()) Answer(std::move(connection));
    }
  }
}

// One connection's request: a report for `who`, the terminal for `attach`.
// Whatever is not kept for an attached session is closed on return.
void AttachService::Answer(UniqueFd connection) {
  if (!rendezvous::PeerIsThisUser(connection.Get())) return;
  std::string text;
  UniqueFd passed;
  if (!rendezvous::ReceiveMessage(connection.Get(), text, &passed, kRequestWaitMs)) return;
  switch (rendezvous::ParseRequest(text)) {
    case rendezvous::Request::kWho:
      passed.Reset();
      AnswerWho(connection.Get());
      return;
    case rendezvous::Request::kAttach:
      AnswerAttach(std::move(connection), std::move(passed));
      return;
    default:
      return;
  }
}

void AttachService::AnswerWho(int connection) {
  std::string report;
  {
    std::lock_guard<std::mutex> hold(lock_);
    rendezvous::NodeReport now = report_;
    if (shellRunning_.load()) now.doing = "shell";
    report = rendezvous::FormatReport(now);
  }
  rendezvous::SendMessage(connection, report);
}

// Why the terminal `passed` is not taken (lock held); empty when it is.
std::string AttachService::Refusal(int passed) const {
  using rendezvous::AttachAnswer;
  if (!ownConsole_.empty()) return rendezvous::FormatAttachAnswer(AttachAnswer::kOwnConsole, ownConsole_);
  if (sessionFd_.IsOpen()) return rendezvous::FormatAttachAnswer(AttachAnswer::kBusy, sessionWhere_);
  if (passed < 0 || !isatty(passed)) return rendezvous::FormatAttachAnswer(AttachAnswer::kNotTerminal);
  if (!CanReopen(passed)) return rendezvous::FormatAttachAnswer(AttachAnswer::kCannotReopen, TerminalName(passed));
  return "";
}

// A refused attach is told why; a taken one keeps its connection as the
// session and its terminal for the door, whose thread is woken.
void AttachService::AnswerAttach(UniqueFd connection, UniqueFd passed) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string refusal = Refusal(passed.Get());
  if (!refusal.empty()) {
    rendezvous::SendMessage(connection.Get(), refusal);
    return;
  }
  sessionWhere_ = TerminalName(passed.Get());
  sessionGone_ = false;
  endWanted_ = false;
  pendingTerminal_ = std::move(passed);
  sessionFd_ = std::move(connection);
  rendezvous::SendMessage(sessionFd_.Get(), rendezvous::FormatAttachAnswer(rendezvous::AttachAnswer::kAttached));
  changed_.store(true);
  if (wake_) wake_();
}

}  // namespace pc
