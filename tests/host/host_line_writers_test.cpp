// The two writers of a socket line. The door's thread writes a short
// flushed answer (an echo) itself while the line's I/O thread is idle; the
// I/O thread writes longer output, what a full line left over, and the
// telnet answers. Whichever of them writes, the caller gets every byte
// once and in order, and no telnet answer inside a doubled 0xFF; a caller
// who hangs up meanwhile is carrier loss, whichever thread finds it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/port_bus.h"
#include "pc/linux/host_line.h"
#include "pc/pc.h"
#include "tests/host/line_test_host.h"

namespace {

using namespace pc::linux_lines;
using namespace hosttest;
using Clock = std::chrono::steady_clock;

constexpr char Iac = '\xFF';
const std::string AskOption42 = "\xFF\xFD\x2A";  // DO 42, which the door refuses

// Hands `bytes` to the UART as the door's driver does, waiting while the
// transmit register reads full.
bool Transmit(const std::string& bytes) {
  for (char c : bytes) {
    if (!WaitFor([] { return (PortIn(Com1 + 5) & 0x20) != 0; })) return false;
    PortOut(Com1, static_cast<uint8_t>(c));
  }
  return true;
}

int Connect(int port, int receiveBuffer = 0) {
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

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What the caller makes of the server's telnet stream: the data bytes, the
// refusals of option 42, and whether anything else than a whole doubled
// 0xFF or a whole three-byte answer stood after an IAC.
struct WireReader {
  std::string data;
  int refusals = 0;
  bool broken = false;
  int state = 0;  // 0 data, 1 after IAC, 2 after IAC and a command
  char command = 0;

  void Feed(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const char b = bytes[i];
      if (state == 0) {
        if (b == Iac) {
          state = 1;
        } else {
          data += b;
        }
      } else if (state == 1) {
        if (b == Iac) {
          data += Iac;
          state = 0;
        } else if (static_cast<uint8_t>(b) >= 0xFB) {
          command = b;
          state = 2;
        } else {
          broken = true;
          state = 0;
        }
      } else {
        if (command == '\xFC' && b == '\x2A') ++refusals;
        state = 0;
      }
    }
  }

  // Reads what comes within `waitMs`; false at end of file or on an error.
  bool ReadFrom(int fd, int waitMs, size_t most = 65536) {
    char buffer[65536];
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1) return true;
    ssize_t n = read(fd, buffer, std::min(most, sizeof buffer));
    if (n <= 0) return false;
    Feed(buffer, static_cast<size_t>(n));
    return true;
  }
};

class HostLineWritersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pc::SetHost(new LineTestHost()); }
  void SetUp() override {
    pc::ResetDevices();
    ClearReceived();
  }
  void TearDown() override { pc::ResetDevices(); }

  // A listening line on a free loopback port, with its caller connected
  // and COM1 opened as the door opens it; the telnet opening is read.
  void Call(LineProtocol protocol, int receiveBuffer = 0) {
    std::string error;
    auto endpoint = OpenListenLine("127.0.0.1", "0", error);
    ASSERT_TRUE(endpoint) << error;
    const int port = endpoint->LocalPort();
    line_ = std::make_shared<HostLine>(1, std::move(endpoint), protocol);
    AttachHostLine(1, line_);
    line_->Start();
    caller_ = Connect(port, receiveBuffer);
    ASSERT_GE(caller_, 0);
    SetIntVec(0x0C, ReceiveHandler);
    PortOut(Com1 + 4, 0x0B);
    PortOut(Com1 + 1, 0x01);
    PortOut(Com1 + 2, 0xC1);
    PortOut(0x21, static_cast<uint8_t>(PortIn(0x21) & ~0x10));
    ASSERT_TRUE(Carrier());
    if (protocol == LineProtocol::TelnetServer) {
      // The server's opening: four three-byte commands.
      std::string opening;
      ASSERT_TRUE(WaitFor([&] {
        char buffer[12];
        ssize_t n = recv(caller_, buffer, sizeof buffer - opening.size(), MSG_DONTWAIT);
        if (n > 0) opening.append(buffer, static_cast<size_t>(n));
        return opening.size() >= sizeof buffer;
      }));
      ASSERT_EQ(opening[0], Iac);
    }
  }

  std::shared_ptr<HostLine> line_;
  int caller_ = -1;
};

// A caller typing key after key, each one read back before the next, and
// asking for an option at every fourth key: the door echoes each key (with
// a 0xFF after every fifth) and now and then a longer text. The echoes go
// out from the door's thread, the answers and the long texts from the I/O
// thread, at the same time; the caller reads every byte once, in order.
TEST_F(HostLineWritersTest, EchoesTextsAndTelnetAnswersKeepTheirOrder) {
  Call(LineProtocol::TelnetServer);
  constexpr int kKeys = 1200;
  auto echoOf = [](int i, char key) {
    std::string echo(1, key);
    if (i % 5 == 0) echo += Iac;
    if (i % 100 == 99) {
      for (int j = 0; j < 3000; ++j) echo += static_cast<char>(j % 7 == 0 ? Iac : 'a' + j % 26);
    }
    return echo;
  };
  std::string expected;
  for (int i = 0; i < kKeys; ++i) expected += echoOf(i, static_cast<char>('a' + i % 26));

  WireReader wire;
  std::atomic<bool> callerOk{true};
  std::thread caller([&] {
    size_t want = 0;
    for (int i = 0; i < kKeys && callerOk; ++i) {
      std::string key(1, static_cast<char>('a' + i % 26));
      if (i % 4 == 0) key += AskOption42;
      if (!SendAll(caller_, key)) callerOk = false;
      want += echoOf(i, key[0]).size();
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (callerOk && wire.data.size() < want) {
        if (!wire.ReadFrom(caller_, 50) || Clock::now() > deadline) callerOk = false;
      }
    }
    // The last answers may follow the last echo.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (callerOk && wire.refusals < (kKeys + 3) / 4 && Clock::now() < deadline) wire.ReadFrom(caller_, 50);
  });

  bool doorOk = true;
  for (int i = 0; i < kKeys && doorOk; ++i) {
    doorOk = WaitFor([&] { return ReceivedCount() > static_cast<size_t>(i) || !callerOk; }) && callerOk;
    if (doorOk) doorOk = Transmit(echoOf(i, ReceivedAt(static_cast<size_t>(i))));
    pc::ServiceLines();  // the door's next wait: its flush
  }
  caller.join();
  EXPECT_TRUE(doorOk);
  EXPECT_TRUE(callerOk);
  EXPECT_FALSE(wire.broken);
  EXPECT_EQ(wire.data.size(), expected.size());
  EXPECT_TRUE(wire.data == expected) << "the echoes arrived changed";
  EXPECT_EQ(wire.refusals, (kKeys + 3) / 4);
  close(caller_);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
}

// Many short flushed answers to a caller who at first reads nothing and then
// reads slowly, through small buffers, while asking for options: the
// door's own writes find the line full and leave the rest to the I/O
// thread, and later ones wait behind it. Every byte arrives once, in order,
// and every answer whole.
TEST_F(HostLineWritersTest, ShortAnswersToASlowReaderArriveWholeAndInOrder) {
  const int small = 4096;
  Call(LineProtocol::TelnetServer, small);
  setsockopt(line_->endpoint().WriteFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string expected;
  std::vector<std::string> answers;
  for (int k = 0; expected.size() < 300000; ++k) {
    std::string answer;
    const int length = (k * 37) % 700 + 1;
    for (int j = 0; j < length; ++j) answer += static_cast<char>((j + k) % 5 == 0 ? Iac : 'A' + (j + k) % 26);
    answers.push_back(answer);
    expected += answer;
  }
  WireReader wire;
  std::atomic<bool> callerOk{true};
  int asked = 0;
  std::thread caller([&] {
    poll(nullptr, 0, 100);  // the line fills up first
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (wire.data.size() < expected.size() && Clock::now() < deadline) {
      if (asked < 200 && SendAll(caller_, AskOption42)) ++asked;
      if (!wire.ReadFrom(caller_, 50, asked < 200 ? 700 : 65536)) break;
    }
    while (wire.refusals < asked && Clock::now() < deadline) wire.ReadFrom(caller_, 50);
    callerOk = wire.data.size() == expected.size();
  });
  bool doorOk = true;
  for (const std::string& answer : answers) {
    if (!doorOk) break;
    doorOk = Transmit(answer);
    pc::ServiceLines();
  }
  line_->Drain(20000);
  caller.join();
  EXPECT_TRUE(doorOk);
  EXPECT_TRUE(callerOk);
  EXPECT_FALSE(wire.broken);
  EXPECT_EQ(wire.data.size(), expected.size());
  EXPECT_TRUE(wire.data == expected) << "the answers arrived changed";
  EXPECT_EQ(wire.refusals, asked);
  close(caller_);
  EXPECT_TRUE(WaitFor([] { return !Carrier(); }));
}

// A caller who reads for a while and then hangs up (with a reset, and with
// an orderly close) while the door goes on writing short flushed answers:
// the carrier drops, whichever thread's write or read finds it, and what
// the door writes afterwards is dropped at once.
TEST_F(HostLineWritersTest, AHangUpDuringShortAnswersIsCarrierLoss) {
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "orderly close");
    SetUp();
    Call(LineProtocol::Raw);
    std::thread caller([&] {
      WireReader wire;
      while (wire.data.size() < 20000 && wire.ReadFrom(caller_, 50)) {
      }
      if (reset) {
        linger hard = {1, 0};
        setsockopt(caller_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      close(caller_);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int k = 0; Carrier() && Clock::now() < deadline; ++k) {
      Transmit(std::string(static_cast<size_t>(k % 50 + 1), static_cast<char>('a' + k % 26)));
      pc::ServiceLines();
      if (k % 8 == 0) pc::CurrentHost().WaitForInput(1);
    }
    caller.join();
    EXPECT_FALSE(Carrier());
    for (int i = 0; i < 100000; ++i) PortOut(Com1, 'x');
    EXPECT_TRUE(PortIn(Com1 + 5) & 0x20);  // nothing waits: the transmit register stays empty
    pc::AttachSerialLine(1, nullptr);
    line_.reset();
    TearDown();
  }
}

// Every kind of socket line sends a short write at once (no Nagle): an echo
// written while the caller has not yet acknowledged the last output (a
// telnet answer, say) would otherwise wait for the caller's delayed
// acknowledgement.
TEST_F(HostLineWritersTest, SocketLinesSendShortWritesAtOnce) {
  auto noDelay = [](int fd) {
    int value = 0;
    socklen_t size = sizeof value;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 && value != 0;
  };
  Call(LineProtocol::Raw);
  EXPECT_TRUE(noDelay(line_->endpoint().WriteFd())) << "listen:";
  close(caller_);

  std::string error;
  int server = -1;
  {
    // A plain server for the tcp: line, and a connection the BBS would pass as fd:N.
    server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 2), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto tcp = OpenTcpLine("127.0.0.1", std::to_string(ntohs(address.sin_port)), error);
    ASSERT_TRUE(tcp) << error;
    EXPECT_TRUE(noDelay(tcp->WriteFd())) << "tcp:";
    const int passed = accept(server, nullptr, nullptr);
    ASSERT_GE(passed, 0);
    auto inherited = OpenDescriptorLine(passed, error);
    ASSERT_TRUE(inherited) << error;
    EXPECT_TRUE(noDelay(inherited->WriteFd())) << "fd:N";
    close(passed);
  }
  close(server);
}

}  // namespace
