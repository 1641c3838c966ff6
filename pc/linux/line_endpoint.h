// The host end of a serial line: a tty, a stream descriptor or a socket,
// as a HostLine's I/O thread polls, reads and writes it; and the functions
// that open each kind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pc::linux_lines {


class LineEndpoint {
 public:
  virtual ~LineEndpoint() = default;
  // Descriptors to poll; -1 while there is no connection.
  virtual int ReadFd() const = 0;
  virtual int WriteFd() const = 0;
  // What is there to read (0 at end of file, -1 with errno); never blocks
  // once ReadFd polled readable.
  virtual ssize_t Read(uint8_t* buffer, size_t size) = 0;
  // Writes without blocking where it can and never raises SIGPIPE.
  virtual ssize_t Write(const uint8_t* bytes, size_t size) = 0;
  // Write never blocks, even unpolled (a full line gives EAGAIN): then the
  // door's thread may write a short answer itself.
  virtual bool WritesWithoutBlocking() const { return false; }

  // A tty with modem lines: DTR/RTS, speed and format, DCD and CTS.
  virtual bool HasModemLines() const { return false; }
  virtual void SetModemControl(bool, bool) {}
  virtual void SetFormat(uint16_t, uint8_t) {}
  virtual bool ReadModemStatus(bool& dcd, bool& cts) {
    dcd = cts = true;
    return false;
  }

  // A listening endpoint has no caller until AwaitCaller has found one.
  virtual bool Connected() const { return true; }
  // Blocks until a caller connects; false when the wait was given up (a
  // pending end of the program).
  virtual bool AwaitCaller() { return true; }

  virtual bool IsSocket() const { return false; }
  // The local port of a socket line (-1 for others).
  virtual int LocalPort() const { return -1; }
  virtual std::string Describe() const = 0;
};

// Socket lines: keepalive and a user timeout, so that a connection that
// dies without a word becomes carrier loss within about two minutes.
void SetDeadConnectionTimeouts(int fd);
// Socket lines: a short write (an echo) goes out at once, not held back
// until the caller acknowledges the last one, which a delayed
// acknowledgement can hold up for 40 ms.
void SendShortWritesAtOnce(int fd);

// The endpoints; nullptr with `error` set when the line cannot be had.
std::unique_ptr<LineEndpoint> OpenTtyLine(const std::string& path, std::string& error);
std::unique_ptr<LineEndpoint> OpenStdioLine(std::string& error);
std::unique_ptr<LineEndpoint> OpenDescriptorLine(int fd, std::string& error);
// A connected socket the door inherited (`fd`, open): a socket line that is
// never closed.
std::unique_ptr<LineEndpoint> InheritedSocketLine(int fd, const std::string& name);
std::unique_ptr<LineEndpoint> OpenTcpLine(const std::string& host, const std::string& port,
                                          std::string& error);
std::unique_ptr<LineEndpoint> OpenListenLine(const std::string& address, const std::string& port,
                                             std::string& error);

}  // namespace pc::linux_lines
