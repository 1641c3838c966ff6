// The Linux side of a serial line: an endpoint (a tty, a stream descriptor
// or a socket) and the host I/O thread that moves bytes between it and the
// emulated UART, with a telnet filter between them where the line speaks
// telnet.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pc/core/serial_line.h"
#include "pc/linux/telnet_filter.h"
#include "pc/linux/utf8_filter.h"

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

// The endpoints; nullptr with `error` set when the line cannot be had.
std::unique_ptr<LineEndpoint> OpenTtyLine(const std::string& path, std::string& error);
std::unique_ptr<LineEndpoint> OpenStdioLine(std::string& error);
std::unique_ptr<LineEndpoint> OpenDescriptorLine(int fd, std::string& error);
std::unique_ptr<LineEndpoint> OpenTcpLine(const std::string& host, const std::string& port,
                                          std::string& error);
std::unique_ptr<LineEndpoint> OpenListenLine(const std::string& address, const std::string& port,
                                             std::string& error);

class HostLine;
// Attaches a host line to COM port `port` (1 to 4) and lets the interrupt
// controllers wake its I/O thread when the receive interrupt becomes ready.
void AttachHostLine(int port, std::shared_ptr<HostLine> line);

enum class LineProtocol { Raw, TelnetPassive, TelnetServer };

// Opens the line a QUILLORY_COMn value names and attaches it to COM port
// `port`; false with `error` set when it cannot be had.
bool ConfigureLine(int port, const std::string& setting, std::string& error);

// A line behind COM port `port`, served by its own I/O thread once it has a
// connection.
class HostLine final : public pc::SerialLine {
 public:
  // Output the UART may hand over before its transmit register reads full.
  static constexpr size_t kOutputLimit = 64 * 1024;
  // Received bytes held for a UART that does not take them.
  static constexpr size_t kInputLimit = 16 * 1024;

  // `utf8`: the caller's terminal takes and sends UTF-8 (the ",utf8" option).
  HostLine(int port, std::unique_ptr<LineEndpoint> endpoint, LineProtocol protocol, bool utf8 = false);
  ~HostLine() override;

  // Starts the I/O thread when the endpoint is connected (a listening line
  // starts it when its caller arrives).
  void Start();
  // Waits until everything handed over has been written, the carrier is
  // gone, or `maxMs` passed.
  void Drain(int maxMs);

  void Send(uint8_t byte) override;
  bool CanSend() override;
  void SetModemControl(bool dtr, bool rts) override;
  void SetFormat(uint16_t divisor, uint8_t lineControl) override;
  void ModemLines(bool& carrier, bool& clearToSend) override;
  void ForegroundWork() override;

  LineEndpoint& endpoint() { return *endpoint_; }
  // Wakes the I/O thread (output is waiting, or it should stop).
  void Wake();
  // An interrupt became ready: the I/O thread runs it.
  void PokeInterrupt();

 private:
  void Run();
  void DropCarrier();
  bool DeliverPending();
  bool ReadInput();
  bool WriteOutput();
  bool WriteSome(const uint8_t* bytes, size_t size, size_t& written);
  void Queue(const std::string& bytes);
  void SendData(uint8_t byte);
  size_t OutputWaiting() const {
    return outHead_.load(std::memory_order_relaxed) - outTail_.load(std::memory_order_relaxed);
  }

  int port_;
  std::unique_ptr<LineEndpoint> endpoint_;
  const bool modemLines_;  // the endpoint's HasModemLines, asked once
  LineProtocol protocol_;
  std::optional<TelnetFilter> telnet_;
  // Between the UART and the telnet filter: encoded before 0xFF is doubled,
  // decoded after the telnet commands are taken out.
  std::optional<Utf8Filter> utf8_;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> carrier_{false};
  std::atomic<bool> dcd_{true};
  std::atomic<bool> cts_{true};
  std::atomic<bool> dtr_{false};
  std::atomic<bool> callerWanted_{false};
  std::atomic<bool> drainWanted_{false};
  std::atomic<bool> interruptPoked_{false};

  // Output. What the UART hands over on the foreground goes into a ring
  // with one writer (the foreground) and one reader (this line's I/O
  // thread), with no lock for each character; telnet answers and bytes sent
  // from an interrupt handler wait in control_ under outLock_, and go out
  // only between whole telnet sequences of the ring.
  static constexpr size_t kRingSize = 256 * 1024;  // above kOutputLimit, doubled 0xFF included
  std::unique_ptr<uint8_t[]> ring_;
  std::atomic<size_t> outHead_{0};  // stored by the foreground
  std::atomic<size_t> outTail_{0};  // stored by the I/O thread
  // The I/O thread found nothing to write and is about to block: only then
  // does the UART's next byte need to wake it.
  std::atomic<bool> writerAsleep_{false};
  // membarrier is there: the wake-up's barrier is paid by the I/O thread
  // before it sleeps, not by the foreground for every byte.
  const bool heavyBarrier_;
  std::mutex outLock_;
  std::string control_;                    // under outLock_
  std::atomic<bool> controlWaiting_{false};
  std::string controlOut_;                 // taken from control_, being written (I/O thread only)
  bool pairSplit_ = false;  // the ring's last write ended inside a doubled 0xFF (I/O thread only)
  std::string pendingIn_;      // received, not yet taken by the UART (I/O thread only)
};

}  // namespace pc::linux_lines
