// Socket lines: tcp:HOST:PORT connects to a BBS's socket server at start;
// listen:[ADDR:]PORT (loopback unless an address is given) waits for one
// caller when the door opens the port; fd:N names a connected socket the
// BBS passes, which the door never shuts down or closes (the BBS takes the
// caller back on it). All turn on keepalive and a user timeout so that a
// dead connection becomes carrier loss.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/linux/line_endpoint.h"

namespace pc::linux_lines {

namespace {

// About 30 s of silence, then 6 probes 10 s apart: a dead peer is found
// within about 90 s; unacknowledged output gives up after 100 s.
constexpr int kKeepIdleSeconds = 30;
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepCount = 6;
constexpr unsigned kUserTimeoutMs = 100000;
constexpr int kConnectTimeoutMs = 15000;
constexpr int kConnectLookMs = 100;

class SocketEndpoint final : public LineEndpoint {
 public:
  SocketEndpoint(int fd, int listenFd, std::string name)
      : fd_(fd), listenFd_(listenFd), name_(std::move(name)) {}
  ~SocketEndpoint() override {
    if (listenFd_ >= 0) close(listenFd_);
  }

  int ReadFd() const override { return fd_; }
  int WriteFd() const override { return fd_; }
  ssize_t Read(uint8_t* buffer, size_t size) override { return recv(fd_, buffer, size, MSG_DONTWAIT); }
  ssize_t Write(const uint8_t* bytes, size_t size) override {
    return send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  bool WritesWithoutBlocking() const override { return true; }
  bool Connected() const override { return fd_ >= 0; }
  bool IsSocket() const override { return true; }
  std::string Describe() const override { return name_; }

  int LocalPort() const override {
    int fd = listenFd_ >= 0 ? listenFd_ : fd_;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
  }

  bool AwaitCaller() override {
    if (fd_ >= 0) return true;
    if (listenFd_ < 0) return false;
    for (;;) {
      struct pollfd listening = {listenFd_, POLLIN, 0};
      int n = poll(&listening, 1, 100);
      // Ctrl-Break, a hang-up or a terminate signal ends the wait (and the
      // program) here.
      pc::CheckPendingEnd();
      if (n < 0 && errno != EINTR) return false;
      if (n <= 0) continue;
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      SetDeadConnectionTimeouts(fd);
      SendShortWritesAtOnce(fd);
      fd_ = fd;
      close(listenFd_);  // one caller only
      listenFd_ = -1;
      return true;
    }
  }

 private:
  int fd_;
  int listenFd_;
  std::string name_;
};

addrinfo* Resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    // The resolver's own words for the common cases are vague ("Name or
    // service not known"): say which of the two was not found.
    std::string reason = gai_strerror(rc);
    if (rc == EAI_NONAME || rc == EAI_NODATA) {
      addrinfo* any = nullptr;
      const bool portKnown = getaddrinfo(nullptr, port.c_str(), &hints, &any) == 0;
      if (any != nullptr) freeaddrinfo(any);
      reason = portKnown ? "host not found" : "unknown port";
    } else if (rc == EAI_SERVICE) {
      reason = "unknown port";
    } else if (rc == EAI_AGAIN) {
      reason = "host not found (no answer from the name server)";
    }
    error = std::string("cannot resolve ") + host + ":" + port + ": " + reason;
    return nullptr;
  }
  return found;
}

// Connects to one address; the descriptor, or -1 with the reason in
// `failure` (the host error: ECONNREFUSED, ETIMEDOUT after the wait, ...).
// The wait looks for a pending end (Ctrl-Break, hang-up, terminate) every
// tenth of a second; the lines are opened before the program starts, so
// such an end only gives the terminal back and exits.
int ConnectWithTimeout(const addrinfo* a, int& failure) {
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) {
    failure = errno;
    return -1;
  }
  if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
  failure = errno;
  if (failure == EINPROGRESS) {
    failure = ETIMEDOUT;
    for (int waited = 0; waited < kConnectTimeoutMs; waited += kConnectLookMs) {
      struct pollfd pending = {fd, POLLOUT, 0};
      const int n = poll(&pending, 1, kConnectLookMs);
      if (n < 0 && errno != EINTR) {
        failure = errno;
        break;
      }
      if (n > 0) {
        int soError = 0;
        socklen_t length = sizeof soError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
        if (soError == 0) return fd;
        failure = soError;
        break;
      }
      pc::CheckPendingEnd();
    }
  }
  close(fd);
  return -1;
}

}  // namespace

void SetDeadConnectionTimeouts(int fd) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  int idle = kKeepIdleSeconds, interval = kKeepIntervalSeconds, count = kKeepCount;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  unsigned timeout = kUserTimeoutMs;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

void SendShortWritesAtOnce(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly on a Unix socket
}

std::unique_ptr<LineEndpoint> OpenTcpLine(const std::string& host, const std::string& port,
                                          std::string& error) {
  addrinfo* found = Resolve(host, port, false, error);
  if (!found) return nullptr;
  int fd = -1;
  int failure = 0;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) fd = ConnectWithTimeout(a, failure);
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + host + ":" + port + ": " + std::strerror(failure);
    return nullptr;
  }
  SetDeadConnectionTimeouts(fd);
  SendShortWritesAtOnce(fd);
  return std::make_unique<SocketEndpoint>(fd, -1, "tcp:" + host + ":" + port);
}

std::unique_ptr<LineEndpoint> InheritedSocketLine(int fd, const std::string& name) {
  SetDeadConnectionTimeouts(fd);
  SendShortWritesAtOnce(fd);
  return std::make_unique<SocketEndpoint>(fd, -1, name);
}

std::unique_ptr<LineEndpoint> OpenListenLine(const std::string& address, const std::string& port,
                                             std::string& error) {
  addrinfo* found = Resolve(address, port, true, error);
  if (!found) return nullptr;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      error = "cannot listen on " + address + ":" + port + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    if (error.empty()) error = "cannot listen on " + address + ":" + port;
    return nullptr;
  }
  return std::make_unique<SocketEndpoint>(-1, fd, "listen:" + address + ":" + port);
}

}  // namespace pc::linux_lines
