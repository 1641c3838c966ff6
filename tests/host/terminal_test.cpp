#include "pc/linux/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(Terminal, RawModeIsTakenAndTheSettingsPutBackExactly) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  pc::Terminal terminal;
  ASSERT_TRUE(terminal.Open(name));
  ASSERT_TRUE(terminal.EnterRawMode());
  struct termios raw {};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

  // A key typed on the terminal arrives as it is (Ctrl-C as byte 3).
  ASSERT_EQ(write(master, "\x03\r", 2), 2);
  unsigned char buffer[8];
  int n = 0;
  // Read gives 0 while nothing has arrived, so this tries for about a second, 1000 times 1 ms.
  for (int tries = 0; tries < 1000 && n == 0; ++tries) {
    n = terminal.Read(buffer, sizeof buffer);
    if (n == 0) usleep(1000);
  }
  ASSERT_EQ(n, 2);
  EXPECT_EQ(buffer[0], 0x03);
  EXPECT_EQ(buffer[1], '\r');

  terminal.RestoreMode();
  struct termios after {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);

  // The emergency path (crash, exit) puts back the settings as well.
  ASSERT_TRUE(terminal.EnterRawMode());
  // Called on the class, not the object: it has to find the saved settings without being handed a
  // terminal.
  pc::Terminal::EmergencyRestore();
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);

  terminal.Close();
  close(slave);
  close(master);
}

TEST(Terminal, NoTerminalAtThePathMeansHeadless) {
  pc::Terminal terminal;
  EXPECT_FALSE(terminal.Open("/nonexistent/tty"));
  // This path can be opened but is no terminal, so opening alone is not enough.
  EXPECT_FALSE(terminal.Open("/dev/null"));
  EXPECT_FALSE(terminal.IsOpen());
}

// What the master side of the pty has for the reader now.
std::string ReadAvailable(int master) {
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// Handing the terminal back: a terminal that reads gets everything kept and
// the reset last; one that reads nothing holds the door only for the stall
// bound, and then finds the reset at the end of what it reads.
TEST(Terminal, DrainSendsWhatIsKeptOrGivesUpOnAStalledTerminal) {
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "reading" : "stalled");
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    pc::Terminal terminal;
    ASSERT_TRUE(terminal.Open(name));
    ASSERT_TRUE(terminal.EnterRawMode());
    const std::string frame(300000, 'x');
    ASSERT_TRUE(terminal.Write(frame.substr(0, 200000)));
    ASSERT_TRUE(terminal.Backlogged());
    std::string got;
    std::thread reader;
    if (reading) {
      reader = std::thread([&] {
        while (got.size() < 200000 + 4) {
          struct pollfd p {master, POLLIN, 0};
          if (poll(&p, 1, 5000) <= 0) break;
          char buffer[4096];
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n <= 0) break;
          got.append(buffer, static_cast<size_t>(n));
          usleep(200);  // a slow terminal: it takes a little at a time
        }
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const bool drained = terminal.Drain("\x1b[0m", 200, 10000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reading) {
      reader.join();
      EXPECT_TRUE(drained);
      EXPECT_EQ(got, frame.substr(0, 200000) + "\x1b[0m");
    } else {
      EXPECT_FALSE(drained);
      EXPECT_LT(seconds, 3.0);
      std::printf("[ figure   ] a stalled terminal held the drain %.3f s\n", seconds);
      // What the pty had passed on already stays; the rest went.
      const std::string left = ReadAvailable(master);
      EXPECT_LT(left.size(), 200000u);
      EXPECT_EQ(left.substr(left.size() < 4 ? 0 : left.size() - 4), "\x1b[0m");
    }
    terminal.Close();
    close(slave);
    close(master);
  }
}

}  // namespace
