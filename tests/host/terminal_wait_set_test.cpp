// The sysop's terminal in the host's epoll wait set: it joins once, its
// keys wake the set, and it leaves the set when it closes, even while a
// child that was forked meanwhile still holds its descriptor (an epoll set
// keeps a file that is open anywhere).
#include "pc/linux/terminal.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int Ready(int set, int timeoutMs, uint32_t& tag) {
  struct epoll_event event {};
  const int n = epoll_wait(set, &event, 1, timeoutMs);
  if (n == 1) tag = event.data.u32;
  return n;
}

TEST(TerminalWaitSet, KeysWakeTheSetUntilTheTerminalCloses) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const int set = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(set, 0);

  pc::Terminal terminal;
  EXPECT_FALSE(terminal.JoinWaitSet(set, 7));  // nothing open yet
  ASSERT_TRUE(terminal.Open(name));
  ASSERT_TRUE(terminal.EnterRawMode());
  ASSERT_TRUE(terminal.JoinWaitSet(set, 7));
  EXPECT_TRUE(terminal.InWaitSet());

  uint32_t tag = 0;
  EXPECT_EQ(Ready(set, 0, tag), 0);  // nothing typed
  ASSERT_EQ(write(master, "k", 1), 1);
  ASSERT_EQ(Ready(set, 2000, tag), 1);
  EXPECT_EQ(tag, 7u);
  unsigned char buffer[8];
  EXPECT_EQ(terminal.Read(buffer, sizeof buffer), 1);
  EXPECT_EQ(Ready(set, 0, tag), 0);  // read: quiet again

  // A child holds the terminal's descriptor while the terminal closes.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  terminal.Close();
  EXPECT_FALSE(terminal.InWaitSet());
  ASSERT_EQ(write(master, "k", 1), 1);
  EXPECT_EQ(Ready(set, 200, tag), 0);

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(set);
  close(slave);
  close(master);
}

TEST(TerminalWaitSet, LeavingAndJoiningAgain) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const int set = epoll_create1(EPOLL_CLOEXEC);
  pc::Terminal terminal;
  ASSERT_TRUE(terminal.Open(name));
  ASSERT_TRUE(terminal.EnterRawMode());
  ASSERT_TRUE(terminal.JoinWaitSet(set, 1));
  terminal.LeaveWaitSet();
  EXPECT_FALSE(terminal.InWaitSet());
  ASSERT_EQ(write(master, "k", 1), 1);
  uint32_t tag = 0;
  EXPECT_EQ(Ready(set, 100, tag), 0);  // out of the set: the key waits unseen
  ASSERT_TRUE(terminal.JoinWaitSet(set, 2));
  ASSERT_EQ(Ready(set, 2000, tag), 1);  // in again: the waiting key is seen at once
  EXPECT_EQ(tag, 2u);
  terminal.Close();
  close(set);
  close(slave);
  close(master);
}

}  // namespace
