/*
 * Runs pc::Terminal on a pty, with the test holding both ends: the slave descriptor shows the
 * settings the terminal changes, and the master plays the keyboard. Settings are read before raw
 * mode and compared after each way of leaving it.
 */
#include "pc/linux/terminal.h"

#include <gtest/gtest.h>

#include <pty.h>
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

}  // namespace
