// Which terminal a descriptor is, and the lock that lets one door at a time
// take a terminal as its console: held while its process lives, given back
// when the process ends however it ends (SIGKILL included), and never
// inherited by a program the door runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/linux/tty_device.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  char name[64] = {};
  Pty() { EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
};

TEST(TerminalDevice, NamesTheTerminalBehindADescriptor) {
  Pty a, b;
  EXPECT_NE(pc::TerminalDevice(a.slave), 0u);
  EXPECT_NE(pc::TerminalDevice(a.slave), pc::TerminalDevice(b.slave));
  EXPECT_EQ(pc::TerminalDevice(a.slave), pc::TerminalDeviceAt(a.name));
  EXPECT_EQ(pc::TerminalDeviceNode(pc::TerminalDevice(a.slave)), a.name);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(pc::TerminalDevice(pair[0]), 0u) << "a socket is no terminal";
  EXPECT_EQ(pc::TerminalDevice(-1), 0u);
  EXPECT_EQ(pc::TerminalDeviceAt("/dev/null"), makedev(1, 3)) << "a device, but never a terminal's number";
  close(pair[0]);
  close(pair[1]);
}

// A child process takes the lock and waits; `how` ends it.
TEST(ConsoleLock, OneHolderUntilItsProcessEnds) {
  for (int how : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(how);
    Pty pty;
    const dev_t device = pc::TerminalDevice(pty.slave);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      pc::ConsoleLock lock;
      pid_t other = 0;
      if (!lock.Take(device, other)) _exit(1);
      // A program the holder runs does not hold it.
      const pid_t program = fork();
      if (program == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (write(ready[1], &program, sizeof program) != sizeof program) _exit(1);
      pause();
      _exit(0);
    }
    pid_t program = 0;
    ASSERT_EQ(read(ready[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    pc::ConsoleLock lock;
    pid_t found = 0;
    EXPECT_FALSE(lock.Take(device, found));
    EXPECT_EQ(found, holder);
    kill(holder, how);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(lock.Take(device, found)) << "free once its holder is gone, though its child still runs";
    EXPECT_EQ(kill(program, 0), 0) << "the child still runs";
    kill(program, SIGKILL);
    Pty other;
    pc::ConsoleLock second;
    EXPECT_TRUE(second.Take(pc::TerminalDevice(other.slave), found)) << "another terminal is another lock";
    close(ready[0]);
    close(ready[1]);
  }
}

}  // namespace
