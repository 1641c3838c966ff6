// A tty line: a real serial port or a pty, in raw mode. The divisor and the
// line control register set its speed and format, MCR sets DTR and RTS
// where it has modem lines, and DTR stays up when it is closed (HUPCL
// cleared), so the modem keeps the call for the BBS. A pty has no modem
// lines: there the carrier lasts until the other side hangs up.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/linux/line_endpoint.h"

namespace pc::linux_lines {

namespace {

speed_t NearestSpeed(uint32_t bitsPerSecond) {
  struct Step {
    uint32_t rate;
    speed_t speed;
  };
  static const Step steps[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                               {150, B150},     {200, B200},     {300, B300},     {600, B600},
                               {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                               {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                               {115200, B115200}};
  speed_t best = B115200;
  uint32_t bestDistance = UINT32_MAX;
  for (const Step& s : steps) {
    uint32_t distance = s.rate > bitsPerSecond ? s.rate - bitsPerSecond : bitsPerSecond - s.rate;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = s.speed;
    }
  }
  return best;
}

class TtyEndpoint final : public LineEndpoint {
 public:
  TtyEndpoint(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    int bits = 0;
    modemLines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
  }
  ~TtyEndpoint() override { close(fd_); }  // HUPCL is clear: no hang-up

  int ReadFd() const override { return fd_; }
  int WriteFd() const override { return fd_; }
  ssize_t Read(uint8_t* buffer, size_t size) override { return read(fd_, buffer, size); }
  ssize_t Write(const uint8_t* bytes, size_t size) override { return write(fd_, bytes, size); }
  bool WritesWithoutBlocking() const override { return true; }  // opened O_NONBLOCK

  bool HasModemLines() const override { return modemLines_; }

  void SetModemControl(bool dtr, bool rts) override {
    int dtrBit = TIOCM_DTR, rtsBit = TIOCM_RTS;
    ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit);
    ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &rtsBit);
  }

  void SetFormat(uint16_t divisor, uint8_t lineControl) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    if (divisor != 0) {
      speed_t speed = NearestSpeed(115200u / divisor);
      cfsetispeed(&t, speed);
      cfsetospeed(&t, speed);
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[lineControl & 0x03];
    if (lineControl & 0x04) t.c_cflag |= CSTOPB;
    if (lineControl & 0x08) {
      t.c_cflag |= PARENB;
      if (!(lineControl & 0x10)) t.c_cflag |= PARODD;
    }
    tcsetattr(fd_, TCSANOW, &t);
  }

  bool ReadModemStatus(bool& dcd, bool& cts) override {
    int bits = 0;
    if (!modemLines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    dcd = (bits & TIOCM_CAR) != 0;
    cts = (bits & TIOCM_CTS) != 0;
    return true;
  }

  std::string Describe() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  bool modemLines_ = false;
};

}  // namespace

std::unique_ptr<LineEndpoint> OpenTtyLine(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
    error = path + " is not a terminal";
    close(fd);
    return nullptr;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = "cannot set " + path + " to raw mode: " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<TtyEndpoint>(fd, path);
}

}  // namespace pc::linux_lines
