// A line handed over by handle on Linux (AttachComHandle): which
// descriptors a port takes as a socket or as a tty, the DOS error for the
// others, and the BBS's descriptor left open and as it was after the line
// has gone.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "pc/core/host.h"
#include "pc/core/serial_line.h"
#include "pc/pc.h"

namespace {

// A host with no terminal; the line's input only has to be noticed.
class HandleTestHost final : public pc::Host {
 public:
  pc::LocalDateTime Now() override { return {}; }
  uint64_t MonotonicMicros() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void Sleep(uint32_t ms) override { poll(nullptr, 0, static_cast<int>(ms)); }
  void WaitForInput(uint32_t maxMs) override { poll(nullptr, 0, static_cast<int>(maxMs)); }
  void WakeForLineInput() override {}
  bool KeyWaiting() override { return false; }
  uint8_t ReadKey() override { return 0; }
  void Present() override {}
  void Beep() override {}
  bool HasTerminal() override { return false; }
  void StdOutCopy(const char*, int) override {}
  int ReadLine(char*, int, int*) override { return 0; }
  int RunProgram(const char*, const char*) override { return 2; }
  int TakePendingEnd() override { return -1; }
  [[noreturn]] void Exit(int) override { std::abort(); }
};

struct Descriptors {
  int socketEnd = -1, socketPeer = -1;
  int pipeRead = -1, pipeWrite = -1;
  int ptyMaster = -1, ptySlave = -1;
  int closed = -1;
  Descriptors() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      socketEnd = pair[0];
      socketPeer = pair[1];
    }
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) == 0) {
      pipeRead = pipes[0];
      pipeWrite = pipes[1];
    }
    openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr);
    // High enough that no descriptor opened meanwhile takes its number.
    closed = fcntl(pipeRead, F_DUPFD_CLOEXEC, 900);
    close(closed);
  }
  ~Descriptors() {
    for (int fd : {socketEnd, socketPeer, pipeRead, pipeWrite, ptyMaster, ptySlave})
      if (fd >= 0) close(fd);
  }
};

TEST(LineHandle, PortTakesTheDescriptorOfItsKind) {
  pc::SetHost(new HandleTestHost());
  Descriptors fds;
  ASSERT_GE(fds.socketEnd, 0);
  ASSERT_GE(fds.ptySlave, 0);
  const int socketFlags = fcntl(fds.socketEnd, F_GETFL);
  const int ttyFlags = fcntl(fds.ptySlave, F_GETFL);
  struct Case {
    const char* label;
    int16_t port;
    int32_t handle;
    ComHandleKind kind;
    int result;
  };
  const Case cases[] = {
      {"a socket as a socket", 1, fds.socketEnd, ComHandleKind::Socket, 0},
      {"a tty as a tty", 2, fds.ptySlave, ComHandleKind::SerialTty, 0},
      {"a closed descriptor", 1, fds.closed, ComHandleKind::Socket, DosInvalidHandle},
      {"a negative handle", 1, -1, ComHandleKind::SerialTty, DosInvalidHandle},
      {"a pipe as a socket", 1, fds.pipeWrite, ComHandleKind::Socket, DosUnknownMedia},
      {"a tty as a socket", 1, fds.ptySlave, ComHandleKind::Socket, DosUnknownMedia},
      {"a socket as a tty", 1, fds.socketEnd, ComHandleKind::SerialTty, DosUnknownMedia},
      {"a pipe as a tty", 1, fds.pipeRead, ComHandleKind::SerialTty, DosUnknownMedia},
      {"port 0", 0, fds.socketEnd, ComHandleKind::Socket, DosInvalidFunction},
      {"port 5", 5, fds.socketEnd, ComHandleKind::Socket, DosInvalidFunction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AttachComHandle(c.port, c.handle, c.kind), c.result);
  }
  // The lines go; the BBS's descriptors stay open, their flags untouched,
  // and still carry bytes.
  pc::AttachSerialLine(1, nullptr);
  pc::AttachSerialLine(2, nullptr);
  EXPECT_EQ(fcntl(fds.socketEnd, F_GETFL), socketFlags);
  EXPECT_EQ(fcntl(fds.ptySlave, F_GETFL), ttyFlags);
  EXPECT_EQ(write(fds.socketEnd, "x", 1), 1);
  char c = 0;
  EXPECT_EQ(read(fds.socketPeer, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(write(fds.ptySlave, "y", 1), 1);
}

}  // namespace
