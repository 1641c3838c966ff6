// Stream lines: the caller on standard input and output (stdio doors), or
// on one inherited descriptor (fd:N, a pipe or tty the BBS passes; an
// inherited socket is a socket line). The door never shuts down or closes
// such a descriptor: the BBS takes the caller back on it. A descriptor that
// is a terminal (the pty a BBS runs its doors on) is raw for the call and
// put back as it was at the end.
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/linux/caller_tty_mode.h"
#include "pc/linux/line_endpoint.h"

namespace pc::linux_lines {

namespace {

bool IsSocketFd(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

class StreamEndpoint final : public LineEndpoint {
 public:
  StreamEndpoint(int readFd, int writeFd, std::string name)
      : readFd_(readFd), writeFd_(writeFd), socket_(IsSocketFd(writeFd)), name_(std::move(name)) {}

  int ReadFd() const override { return readFd_; }
  int WriteFd() const override { return writeFd_; }

  ssize_t Read(uint8_t* buffer, size_t size) override { return read(readFd_, buffer, size); }

  ssize_t Write(const uint8_t* bytes, size_t size) override {
    if (socket_) return send(writeFd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    // The descriptor is shared with the BBS and stays in its blocking mode;
    // a pipe that polled writable takes PIPE_BUF bytes without blocking.
    // SIGPIPE is blocked on the I/O thread, so a closed reader gives EPIPE.
    return write(writeFd_, bytes, size < PIPE_BUF ? size : PIPE_BUF);
  }

  // A pipe or tty shared with the BBS stays in its blocking mode.
  bool WritesWithoutBlocking() const override { return socket_; }
  bool IsSocket() const override { return socket_; }
  std::string Describe() const override { return name_; }

 private:
  int readFd_;
  int writeFd_;
  bool socket_;
  std::string name_;
};

bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFL) != -1; }

}  // namespace

std::unique_ptr<LineEndpoint> OpenStdioLine(std::string& error) {
  if (!DescriptorOpen(0) || !DescriptorOpen(1)) {
    error = "standard input or output is not open";
    return nullptr;
  }
  auto endpoint = std::make_unique<StreamEndpoint>(0, 1, "stdio");
  MakeCallerTerminalRaw(0);
  MakeCallerTerminalRaw(1);
  if (endpoint->IsSocket()) {
    SetDeadConnectionTimeouts(1);
    SendShortWritesAtOnce(1);
  }
  return endpoint;
}

std::unique_ptr<LineEndpoint> OpenDescriptorLine(int fd, std::string& error) {
  if (fd < 0 || !DescriptorOpen(fd)) {
    error = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  const std::string name = "fd:" + std::to_string(fd);
  if (IsSocketFd(fd)) return InheritedSocketLine(fd, name);
  MakeCallerTerminalRaw(fd);
  return std::make_unique<StreamEndpoint>(fd, fd, name);
}

}  // namespace pc::linux_lines
