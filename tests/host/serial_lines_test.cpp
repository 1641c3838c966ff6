// Serial lines on Linux, with real descriptors: a socketpair as fd:N, a
// loopback connection for tcp: and listen:, and a pty as a tty. Bytes go
// both ways through the emulated UART (a receive handler installed as the
// door installs its own), and the carrier follows the far side.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/port_bus.h"
#include "pc/core/serial_line.h"
#include "pc/linux/host_line.h"
#include "pc/linux/serial_lines.h"
#include "pc/pc.h"
#include "tests/host/line_test_host.h"

namespace {

using namespace pc::linux_lines;
using namespace hosttest;

std::string ReadSome(int fd, size_t count) {
  std::string out;
  WaitFor([&] {
    char buffer[256];
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<size_t>(n));
      if (n <= 0) return true;
    }
    return out.size() >= count;
  });
  return out;
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A server socket listening on a free loopback port; -1 when it cannot.
int ListenOnLoopback(int& port) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 1) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(server);
    return -1;
  }
  port = ntohs(address.sin_port);
  return server;
}

// A caller connecting to a loopback port (a listen: line's); a receive buffer of
// `receiveBuffer` bytes when it is not 0. -1 when the connection fails.
int CallListenLine(int port, int receiveBuffer = 0) {
  int caller = socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(caller);
    return -1;
  }
  return caller;
}

void Transmit(const std::string& bytes) {
  for (char c : bytes) {
    ASSERT_TRUE(WaitFor([] { return (PortIn(Com1 + 5) & 0x20) != 0; }));
    PortOut(Com1, static_cast<uint8_t>(c));
  }
}

class SerialLinesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc::SetHost(new LineTestHost()); }
  void SetUp() override {
    pc::ResetDevices();
    ClearReceived();
  }
  void TearDown() override { pc::ResetDevices(); }

  // COM1 opened as the door opens it: handler in vector 0Ch, DTR, RTS and
  // OUT2 up, receive interrupt on, FIFO at 14, IRQ 4 unmasked.
  static void OpenCom1() {
    SetIntVec(0x0C, ReceiveHandler);
    PortOut(Com1 + 4, 0x0B);
    PortOut(Com1 + 1, 0x01);
    PortOut(Com1 + 2, 0xC1);
    PortOut(0x21, static_cast<uint8_t>(PortIn(0x21) & ~0x10));
  }
};

TEST_F(SerialLinesTest, UnsetVariableLeavesThePortWithoutCarrier) {
  unsetenv("QUILLORY_COM1");
  OpenConfiguredLines();
  // (Raising DTR on it ends the program: the black-box tests see that.)
  EXPECT_FALSE(Carrier());
  EXPECT_TRUE(PortIn(Com1 + 6) & 0x10);  // CTS on
  EXPECT_TRUE(PortIn(Com1 + 5) & 0x20);  // output is taken (and dropped)
}

TEST_F(SerialLinesTest, SocketpairAsInheritedDescriptorCarriesTelnetBothWays) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string error;
  ASSERT_TRUE(ConfigureLine(1, "fd:" + std::to_string(sv[1]), error)) << error;
  OpenCom1();
  EXPECT_TRUE(Carrier());
  // The BBS negotiated already: commands are stripped, nothing is answered.
  WriteAll(sv[0], "hi\xFF\xFB\x01\r\n\xFF\xFFx");
  ASSERT_TRUE(WaitFor([] { return Received().size() >= 5; }));
  EXPECT_EQ(Received(), "hi\r\xFFx");
  Transmit("ok\xFF");
  EXPECT_EQ(ReadSome(sv[0], 4), "ok\xFF\xFF");

  // The door lets go of the line: the descriptor is neither closed nor shut down.
  pc::AttachSerialLine(1, nullptr);
  EXPECT_NE(fcntl(sv[1], F_GETFD), -1);
  WriteAll(sv[1], "bbs");
  EXPECT_EQ(ReadSome(sv[0], 3), "bbs");
  WriteAll(sv[0], "back");
  EXPECT_EQ(ReadSome(sv[1], 4), "back");
  close(sv[0]);
  close(sv[1]);
}

TEST_F(SerialLinesTest, HangUpOnTheDescriptorDropsTheCarrierAndOutput) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string error;
  ASSERT_TRUE(ConfigureLine(1, "fd:" + std::to_string(sv[1]) + ",raw", error)) << error;
  OpenCom1();
  close(sv[0]);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
  // Nothing waits on the line any more: the transmit register stays empty.
  for (int i = 0; i < 100000; ++i) PortOut(Com1, 'x');
  EXPECT_TRUE(PortIn(Com1 + 5) & 0x20);
  EXPECT_TRUE(PortIn(Com1 + 6) & 0x10);
  pc::AttachSerialLine(1, nullptr);
  close(sv[1]);
}

TEST_F(SerialLinesTest, TcpLineIsRawBothWays) {
  int port = 0;
  const int server = ListenOnLoopback(port);
  ASSERT_GE(server, 0);
  std::string error;
  ASSERT_TRUE(ConfigureLine(1, "tcp:127.0.0.1:" + std::to_string(port), error)) << error;
  int bbs = accept(server, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  OpenCom1();
  WriteAll(bbs, "\xFF\xFF\r\n");
  ASSERT_TRUE(WaitFor([] { return Received().size() >= 4; }));
  EXPECT_EQ(Received(), "\xFF\xFF\r\n");
  Transmit("\xFFz");
  EXPECT_EQ(ReadSome(bbs, 2), "\xFFz");
  close(bbs);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
  close(server);
}

TEST_F(SerialLinesTest, SocketLinesFindADeadConnectionWithinTwoMinutes) {
  int port = 0;
  const int server = ListenOnLoopback(port);
  ASSERT_GE(server, 0);
  const int caller = CallListenLine(port);
  ASSERT_GE(caller, 0);
  int inherited = accept(server, nullptr, nullptr);
  std::string error;
  ASSERT_TRUE(ConfigureLine(1, "fd:" + std::to_string(inherited), error)) << error;
  auto option = [&](int level, int name) {
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(inherited, level, name, &value, &size);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  const int probing = option(IPPROTO_TCP, TCP_KEEPIDLE) +
                      option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(probing, 0);
  EXPECT_LE(probing, 120);
  EXPECT_GT(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
  EXPECT_LE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 120000);
  pc::AttachSerialLine(1, nullptr);
  close(caller);
  close(inherited);
  close(server);
}

TEST_F(SerialLinesTest, ListenLineWaitsForItsCallerAndNegotiatesCharacterMode) {
  std::string error;
  auto endpoint = OpenListenLine("127.0.0.1", "0", error);
  ASSERT_TRUE(endpoint) << error;
  const int port = endpoint->LocalPort();
  auto line = std::make_shared<HostLine>(1, std::move(endpoint), LineProtocol::TelnetServer);
  AttachHostLine(1, line);
  line->Start();
  EXPECT_FALSE(Carrier());  // nobody yet

  const int caller = CallListenLine(port);
  ASSERT_GE(caller, 0);
  OpenCom1();  // DTR up: the caller is taken
  EXPECT_TRUE(Carrier());
  EXPECT_EQ(ReadSome(caller, 12), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12));
  // A client agreeing, asking for window size, then typing.
  WriteAll(caller, std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x1F" "a\r\0", 18));
  ASSERT_TRUE(WaitFor([] { return Received().size() >= 2; }));
  EXPECT_EQ(Received(), "a\r");
  EXPECT_EQ(ReadSome(caller, 3), "\xFF\xFE\x1F");
  close(caller);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
}

// Telnet answers queued while the line is full of doubled 0xFF bytes that
// the caller reads slowly: every answer arrives whole, never between the two
// halves of a pair, and every data byte arrives once, in order.
TEST_F(SerialLinesTest, TelnetAnswersNeverSplitADoubledByte) {
  std::string error;
  auto endpoint = OpenListenLine("127.0.0.1", "0", error);
  ASSERT_TRUE(endpoint) << error;
  const int port = endpoint->LocalPort();
  auto line = std::make_shared<HostLine>(1, std::move(endpoint), LineProtocol::TelnetServer);
  AttachHostLine(1, line);
  line->Start();
  const int small = 4096;
  const int caller = CallListenLine(port, small);
  ASSERT_GE(caller, 0);
  OpenCom1();
  ASSERT_TRUE(Carrier());
  // Small buffers on both sides, so that the door's writes are cut short.
  setsockopt(line->endpoint().WriteFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

  // The data: runs of 0xFF of every length between plain bytes.
  std::string data;
  for (int run = 1; data.size() < 200000; run = run % 7 + 1) {
    data += std::string(static_cast<size_t>(run), '\xFF');
    data += 'd';
  }
  std::string wire;
  std::atomic<bool> transmitted{false};
  std::thread reader([&] {
    auto readSome = [&](size_t most, int waitMs) {
      char buffer[4096];
      struct pollfd p = {caller, POLLIN, 0};
      if (poll(&p, 1, waitMs) != 1) return false;
      ssize_t n = read(caller, buffer, std::min(most, sizeof buffer));
      if (n > 0) wire.append(buffer, static_cast<size_t>(n));
      return n > 0;
    };
    // The line fills up first; then, again and again, the caller asks for
    // an option the door refuses and reads a little, so that each answer
    // waits behind a write the full line cut short.
    poll(nullptr, 0, 100);
    for (int i = 0; i < 300; ++i) {
      WriteAll(caller, "\xFF\xFD\x2A");
      poll(nullptr, 0, 1);
      readSome(700, 100);
    }
    for (;;) {
      if (!readSome(4096, 200) && transmitted) break;
    }
  });
  Transmit(data);
  line->Drain(10000);
  transmitted = true;
  reader.join();

  // Decode the wire: data bytes, and the commands between them.
  std::string got;
  int refusals = 0;
  for (size_t i = 0; i < wire.size();) {
    const uint8_t b = static_cast<uint8_t>(wire[i]);
    if (b != 0xFF) {
      got += wire[i++];
      continue;
    }
    ASSERT_LT(i + 1, wire.size()) << "a lone IAC at the end";
    const uint8_t command = static_cast<uint8_t>(wire[i + 1]);
    if (command == 0xFF) {
      got += '\xFF';
      i += 2;
    } else {
      ASSERT_GE(command, 0xFB) << "a broken command at " << i;
      ASSERT_LT(i + 2, wire.size());
      if (command == 0xFC && wire[i + 2] == '\x2A') ++refusals;
      i += 3;
    }
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "the data arrived changed";
  EXPECT_GE(refusals, 1);
  close(caller);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
}

TEST_F(SerialLinesTest, PtyAsTtyIsRawKeepsDtrAndSeesTheHangUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  std::string error;
  ASSERT_TRUE(ConfigureLine(1, slave, error)) << error;
  OpenCom1();
  EXPECT_TRUE(Carrier());

  // 2400 bits per second, 7 data bits, even parity, 2 stop bits.
  PortOut(Com1 + 3, 0x80);
  PortOut(Com1 + 0, 48);
  PortOut(Com1 + 1, 0);
  PortOut(Com1 + 3, 0x1E);
  int probe = open(slave.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  ASSERT_EQ(tcgetattr(probe, &t), 0);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  // A pty keeps 8 data bits without parity whatever it is told; the stop
  // bits and the speed it does keep.
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  close(probe);
  PortOut(Com1 + 3, 0x03);

  WriteAll(master, "abc\r\xFF");
  ASSERT_TRUE(WaitFor([] { return Received().size() >= 5; }));
  EXPECT_EQ(Received(), "abc\r\xFF");
  Transmit("xyz\n");
  EXPECT_EQ(ReadSome(master, 4), "xyz\n");
  close(master);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
}

// The kinds and options in any case; ",telnet-server" has a descriptor line
// speak first as a listen: line does (a caller's socket from inetd or
// systemd), and then carry telnet as that line does.
TEST_F(SerialLinesTest, KindsAndOptionsInAnyCaseAndTheTelnetServerOption) {
  const std::string opening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);
  struct Case {
    const char* kind;
    const char* options;
    std::string firstBytes;  // what the caller reads after the door sends 0xFF
  };
  const Case cases[] = {
      {"FD:", "", "\xFF\xFF"},
      {"Fd:", ",RAW", "\xFF"},
      {"fd:", ",Telnet-Server", opening + "\xFF\xFF"},
      {"fd:", ",TELNET-SERVER,UTF8", opening + "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "N" + c.options);
    pc::ResetDevices();
    ClearReceived();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string error;
    ASSERT_TRUE(ConfigureLine(1, c.kind + std::to_string(sv[1]) + c.options, error)) << error;
    OpenCom1();
    Transmit("\xFF");
    EXPECT_EQ(ReadSome(sv[0], c.firstBytes.size()), c.firstBytes);
    // The caller's agreement is taken out, its typing comes through.
    WriteAll(sv[0], "\xFF\xFD\x01" "a\r\n");
    ASSERT_TRUE(WaitFor([] { return Received().size() >= 2; }));
    EXPECT_EQ(Received(), std::string(c.options) == ",RAW" ? "\xFF\xFD\x01" "a\r\n" : "a\r");
    pc::AttachSerialLine(1, nullptr);
    close(sv[0]);
    close(sv[1]);
  }
}

TEST_F(SerialLinesTest, UnknownValuesOpenNothing) {
  std::string error;
  for (const char* value : {"ttyS0", "fd:x", "tcp:nohost", "listen:", "stdio,fast", "/nonexistent/tty"}) {
    error.clear();
    EXPECT_FALSE(ConfigureLine(1, value, error)) << value;
    EXPECT_FALSE(error.empty()) << value;
  }
}

}  // namespace
