// The lines behind COM1 to COM4, chosen by QUILLORY_COM1 to QUILLORY_COM4:
//   a tty path      a real serial port or a pty, raw
//   stdio           standard input and output, raw
//   fd:N            an inherited socket (telnet already negotiated) or pipe (raw)
//   tcp:HOST:PORT   a connection to a BBS's socket server, raw
//   listen:[ADDR:]PORT  one caller, loopback unless ADDR is given; the door
//                   negotiates telnet
// ",telnet" or ",raw" after the value overrides the protocol,
// ",telnet-server" has a stdio or fd:N line negotiate as a listen: line does
// (a caller's socket handed over by inetd or systemd), ",irq=N" wires the
// UART to IRQ N (for a door started with an IRQ override), ",utf8" has the
// caller's terminal take and send UTF-8 in place of CP437. The kinds and
// options are taken in any case ("STDIO", "Listen:", ",UTF8"); a tty path
// stays as written. Nothing is ever opened by default: without the variable
// the port has no line.
#include "pc/linux/serial_lines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/serial_line.h"
#include "pc/linux/host_line.h"
#include "pc/linux/tty_device.h"
#include "pc/pc.h"

namespace pc::linux_lines {

namespace {

// A port without a line: no carrier, CTS on, output dropped. A program that
// opens it (raises DTR) is ended at once, as DOS ends a program that chose
// "Abort" for a device that is not ready: the sysop is told on the local
// console (standard error when headless) which variable would connect the
// port, and the program ends with 0 through the exit chain, before the
// caller would be shown anything.
class UnconnectedLine final : public pc::SerialLine {
 public:
  // Its ring shows nothing connected, and drops what is sent.
  UnconnectedLine(int port, std::string why) : SerialLine(0, 0), port_(port), why_(std::move(why)) {}
  void Send(uint8_t) override {}
  void SetModemControl(bool dtr, bool) override {
    // Inside the UART's register write: the end waits for ForegroundWork.
    if (!dtr || opened_) return;
    opened_ = true;
    pc::RequestForegroundWork();
  }
  void SetFormat(uint16_t, uint8_t) override {}
  size_t TakeReceived(uint8_t*, size_t) override { return 0; }
  void ForegroundWork() override {
    if (!opened_ || ended_) return;
    ended_ = true;
    std::string message = "COM" + std::to_string(port_) + " has no line: " + why_ + "\r\n";
    if (CursorColumn() != 1) message.insert(0, "\r\n");
    StdOutWrite(message.data(), static_cast<int>(message.size()));
    CallLogEnd(CallEnd::StartupError);
    Halt(0);
  }

 private:
  int port_;
  std::string why_;
  std::atomic<bool> opened_{false};
  bool ended_ = false;
};

// The lines ConfigureLine attached, for DescribeLine.
struct ConfiguredLine {
  std::string setting;
  std::weak_ptr<HostLine> line;
};
ConfiguredLine gConfigured[5];

// An address and a port in `format`, by snprintf: GCC 12 at -O3 warns
// falsely of overlapping copies in std::string's concatenation here.
std::string AddressAndPort(const char* format, const char* address, unsigned port) {
  char text[INET6_ADDRSTRLEN + 16];
  std::snprintf(text, sizeof text, format, address, port);
  return text;
}

// "ADDR:PORT" ("[ADDR]:PORT" for IPv6) of the far end of a network socket;
// "-" for anything else.
std::string PeerOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "-";
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return AddressAndPort("%s:%u", text, ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return AddressAndPort("[%s]:%u", text, ntohs(v6.sin6_port));
  }
  return "-";
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Splits "A:B" at its last colon ("[v6]:port" keeps the address's own).
void SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    host.clear();
    port = text;
    return;
  }
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool ParseNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The value that stands for the line DOOR32.SYS hands over (its options
// apply to that line).
constexpr const char* kHandedOverLine = "door32";

// The caller's line is never the sysop's console: the host hears which
// terminal the line is before the line takes it (and makes it raw).
void NoteLineTerminal(int port, const std::string& value) {
  pc::Host& host = pc::CurrentHost();
  if (value == "stdio") {
    host.NoteLineTerminal(port, TerminalDevice(STDIN_FILENO));
    host.NoteLineTerminal(port, TerminalDevice(STDOUT_FILENO));
    host.NoteLineDescriptor(STDIN_FILENO);
    host.NoteLineDescriptor(STDOUT_FILENO);
  } else if (int fd = -1; StartsWith(value, "fd:") && ParseNumber(value.substr(3), fd)) {
    host.NoteLineTerminal(port, TerminalDevice(fd));
    host.NoteLineDescriptor(fd);
  } else if (StartsWith(value, "/")) {
    host.NoteLineTerminal(port, TerminalDeviceAt(value));
  }
}

// The options after the line's value (",telnet", ",irq=5", ...), taken
// off `value` from the last one back.
struct LineOptions {
  enum class Protocol { AsKind, Telnet, TelnetServer, Raw } protocol = Protocol::AsKind;
  int irq = -1;
  bool utf8 = false;
};

bool TakeOptions(std::string& value, LineOptions& options, std::string& error) {
  for (;;) {
    size_t comma = value.rfind(',');
    if (comma == std::string::npos) return true;
    const std::string option = Lowered(value.substr(comma + 1));
    if (option == "telnet") {
      options.protocol = LineOptions::Protocol::Telnet;
    } else if (option == "telnet-server") {
      options.protocol = LineOptions::Protocol::TelnetServer;
    } else if (option == "raw") {
      options.protocol = LineOptions::Protocol::Raw;
    } else if (option == "utf8") {
      options.utf8 = true;
    } else if (StartsWith(option, "irq=") && ParseNumber(option.substr(4), options.irq) && options.irq <= 15) {
    } else {
      error = "unknown option \"" + value.substr(comma + 1) + "\"";
      return false;
    }
    value.erase(comma);
  }
}

// The endpoint `value` names (`kind` is the value in lower case), and the
// protocol its kind speaks; `server` for a listening line.
std::unique_ptr<LineEndpoint> OpenEndpoint(const std::string& value, const std::string& kind,
                                           LineProtocol& protocol, bool& server, std::string& error) {
  protocol = LineProtocol::Raw;
  server = false;
  if (kind == "stdio") return OpenStdioLine(error);
  if (StartsWith(kind, "fd:")) {
    int fd = -1;
    if (!ParseNumber(value.substr(3), fd)) {
      error = "\"" + value + "\" names no descriptor";
      return nullptr;
    }
    std::unique_ptr<LineEndpoint> endpoint = OpenDescriptorLine(fd, error);
    if (endpoint && endpoint->IsSocket()) protocol = LineProtocol::TelnetPassive;
    return endpoint;
  }
  if (StartsWith(kind, "tcp:")) {
    std::string host, service;
    SplitHostPort(value.substr(4), host, service);
    if (host.empty() || service.empty()) {
      error = "\"" + value + "\" needs HOST:PORT";
      return nullptr;
    }
    return OpenTcpLine(host, service, error);
  }
  if (StartsWith(kind, "listen:")) {
    std::string address, service;
    SplitHostPort(value.substr(7), address, service);
    if (address.empty()) address = "127.0.0.1";
    if (service.empty()) {
      error = "\"" + value + "\" needs a port";
      return nullptr;
    }
    protocol = LineProtocol::TelnetServer;
    server = true;
    return OpenListenLine(address, service, error);
  }
  if (StartsWith(kind, "/")) return OpenTtyLine(value, error);
  error = "\"" + value + "\" is not a line";
  return nullptr;
}

// The protocol the kind speaks, or the one an option asks for.
LineProtocol ChosenProtocol(LineProtocol ofKind, bool server, LineOptions::Protocol asked) {
  switch (asked) {
    case LineOptions::Protocol::Raw:
      return LineProtocol::Raw;
    case LineOptions::Protocol::Telnet:
      return server ? LineProtocol::TelnetServer : LineProtocol::TelnetPassive;
    case LineOptions::Protocol::TelnetServer:
      return LineProtocol::TelnetServer;
    case LineOptions::Protocol::AsKind:
      break;
  }
  return ofKind;
}

}  // namespace

std::string LineOptionsOf(const std::string& setting) {
  const size_t comma = setting.find(',');
  return comma == std::string::npos ? std::string() : setting.substr(comma);
}

bool ConfigureLine(int port, const std::string& setting, std::string& error) {
  std::string value = setting;
  LineOptions options;
  if (!TakeOptions(value, options, error)) return false;

  // The kind of line in any case; a path keeps its own.
  const std::string kind = Lowered(value);
  if (kind == kHandedOverLine) {
    error = "no DOOR32.SYS handed over a line for it";
    return false;
  }
  NoteLineTerminal(port, StartsWith(value, "/") ? value : kind);

  LineProtocol protocol = LineProtocol::Raw;
  bool server = false;
  std::unique_ptr<LineEndpoint> endpoint = OpenEndpoint(value, kind, protocol, server, error);
  if (!endpoint) return false;
  protocol = ChosenProtocol(protocol, server, options.protocol);

  auto line = std::make_shared<HostLine>(port, std::move(endpoint), protocol, options.utf8);
  if (options.irq >= 0) FixLineIrq(port, options.irq);
  AttachHostLine(port, line);
  line->Start();  // a listening line starts when its caller arrives
  if (port >= 1 && port <= 4) gConfigured[port] = {setting, line};
  return true;
}

bool DescribeLine(int port, std::string& line, std::string& peer) {
  if (port < 1 || port > 4) return false;
  const std::shared_ptr<HostLine> host = gConfigured[port].line.lock();
  if (!host) return false;
  line = gConfigured[port].setting;
  peer = PeerOf(host->endpoint().ReadFd());
  return true;
}

void OpenConfiguredLines() {
  for (int port = 1; port <= 4; ++port) {
    const std::string name = "QUILLORY_COM" + std::to_string(port);
    const char* setting = std::getenv(name.c_str());
    std::string error;
    if (setting == nullptr || *setting == '\0') {
      pc::AttachSerialLine(
          port, std::make_shared<UnconnectedLine>(
                    port, name + " is not set.\r\n"
                                 "Set it to a tty path, stdio, fd:N, tcp:HOST:PORT or listen:[ADDR:]PORT."));
      continue;
    }
    if (!ConfigureLine(port, setting, error)) {
      pc::AttachSerialLine(port, std::make_shared<UnconnectedLine>(
                                     port, name + "=" + setting + " cannot be opened:\r\n" + error + "."));
    }
  }
}

}  // namespace pc::linux_lines
