// A tcp: line that cannot be connected says why: the sysop reads the
// connection refused, the host not found or the unknown port in the message
// about COM1 with which the door ends as it opens the port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/harness/bbs_call.h"
#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;

// A loopback port that refuses connections while it is held: bound, never
// listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

struct ConnectCase {
  const char* name;
  std::string target;  // after tcp:, "PORT" replaced by the refusing port
  std::string reason;
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

const ConnectCase kCases[] = {
    {"ConnectionRefused", "127.0.0.1:PORT", "cannot connect to 127.0.0.1:PORT: Connection refused"},
    {"HostNotFound", "nosuchhost.invalid:23", "cannot resolve nosuchhost.invalid:23: host not found"},
    {"UnknownPort", "127.0.0.1:nosuchservice", "cannot resolve 127.0.0.1:nosuchservice: unknown port"},
};

class LineConnectFailure : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(LineConnectFailure, TheNoteGivesTheReason) {
  const ConnectCase& c = GetParam();
  RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  auto withPort = [&](std::string text) {
    const size_t at = text.find("PORT");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(refusing.port()));
    return text;
  };
  ScratchDir dir;
  dir.Write("door.cfg", harness::ConfigText("GAP", dir.path()));
  harness::WriteDropFile(dir, harness::kBbsTypes[0]);
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.console = harness::Console::kHeadless;
  setup.fakeTime = "@1995-03-07 10:00:00 x10";
  setup.env = {{"QUILLORY_COM1", "tcp:" + withPort(c.target)}};
  DoorRun door(dir, setup);
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
  const std::string& said = door.stderrBytes();
  EXPECT_NE(said.find("COM1 has no line: QUILLORY_COM1=tcp:" + withPort(c.target)), std::string::npos) << Printable(said);
  EXPECT_NE(said.find(withPort(c.reason)), std::string::npos) << Printable(said);
  EXPECT_EQ(door.stderrBytes().find("in progress"), std::string::npos) << Printable(door.stderrBytes());
}

INSTANTIATE_TEST_SUITE_P(Tcp, LineConnectFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
