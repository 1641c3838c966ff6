// A serial line on Linux behind one of the emulated UARTs: an endpoint and
// the host I/O thread that moves bytes between it and the UART, with a
// telnet filter between them where the line speaks telnet.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pc/core/serial_line.h"
#include "pc/linux/line_endpoint.h"
#include "pc/linux/serial_receive_ring.h"
#include "pc/linux/telnet_filter.h"
#include "pc/linux/utf8_filter.h"

namespace pc::linux_lines {

enum class LineProtocol { Raw, TelnetPassive, TelnetServer };

class HostLine;
// Attaches a host line to COM port `port` (1 to 4).
void AttachHostLine(int port, std::shared_ptr<HostLine> line);

// A line behind COM port `port`, served by its own I/O thread once it has a
// connection. The I/O thread never touches the emulated machine: received
// bytes go to the UART through a ring with one writer (the I/O thread) and
// one reader (the door's thread), the modem status is one atomic value, and
// the thread notes line attention and wakes the door's thread when
// something arrives. What the UART sends goes the other way through a ring
// of its own. No lock is taken for a character on either side.
class HostLine final : public pc::SerialLine {
 public:
  // Output the UART may hand over before its transmit register reads full.
  static constexpr size_t kOutputLimit = 64 * 1024;
  // Received bytes held for a UART that does not take them.
  static constexpr size_t kInputLimit = 16 * 1024;
  // Output waiting before the door's thread wakes the I/O thread without
  // waiting for a flush (the door's next wait).
  static constexpr size_t kWakeThreshold = 16 * 1024;
  // At most this much the door's flush writes itself while the I/O thread
  // is idle (an echo, a short answer); more is the I/O thread's to write.
  static constexpr size_t kDirectWriteLimit = 1024;
  // How long the door's close of the port waits for the output to go out,
  // and how long when the end is hurried.
  static constexpr int kDrainMs = 10000;
  static constexpr int kHurriedDrainMs = 250;

  // `utf8`: the caller's terminal takes and sends UTF-8 (the ",utf8" option).
  HostLine(int port, std::unique_ptr<LineEndpoint> endpoint, LineProtocol protocol, bool utf8 = false);
  ~HostLine() override;

  // Starts the I/O thread when the endpoint is connected (a listening line
  // starts it when its caller arrives).
  void Start();
  // Waits until everything handed over has been written, the carrier is
  // gone, or `maxMs` passed.
  void Drain(int maxMs);

  // The UART's side, on the door's thread. Plain bytes go into the
  // line's ring without a call; Send takes the rest (0xFF doubled on a
  // telnet line, UTF-8 encoding).
  void Send(uint8_t byte) override;
  void DeliverOutput() override;
  void SetModemControl(bool dtr, bool rts) override;
  void SetFormat(uint16_t divisor, uint8_t lineControl) override;
  size_t TakeReceived(uint8_t* bytes, size_t capacity) override;
  void ForegroundWork() override;

  LineEndpoint& endpoint() { return *endpoint_; }
  // Wakes the I/O thread (output is waiting, or it should stop).
  void Wake();

 private:
  struct LineWait;
  // The I/O thread: waits for the line, the wake-up and the modem wires,
  // and moves what is ready, until stopped.
  void Run();
  void AwaitStop();
  bool WantWrite(long& lingerUntil);
  int Await(LineWait& wait, bool wantRead, bool wantWrite);
  void LookAtModemLines();
  bool TakeInput(bool wantRead, bool& arrived, long& lingerUntil);
  bool GiveOutput(bool& arrived);
  void DropCarrier();
  void NoteArrival();
  // Reads what the line has into the receive ring; `arrived` is set when
  // bytes went in (the door's thread is still to be told). False once the
  // carrier is lost.
  bool ReadInput(bool& arrived);
  // The writer's side: only the holder of the writer's turn writes the
  // descriptor and moves the output ring's tail. WriteOutput is false once
  // a write failed (the caller then drops the carrier, not holding the turn).
  bool TakeWriterTurn() {
    return !writing_.load(std::memory_order_relaxed) && !writing_.exchange(true, std::memory_order_acquire);
  }
  void GiveWriterTurn() { writing_.store(false, std::memory_order_release); }
  bool WriteOutput(size_t most = SIZE_MAX);
  bool WriteSome(const uint8_t* bytes, size_t size, size_t& written);
  // Door's thread: writes a short output itself while the I/O thread
  // sleeps; true when nothing is left for the I/O thread.
  bool WriteDirectly();
  void Queue(const std::string& bytes);
  void SendData(uint8_t byte);
  bool Connected() const { return ring().Connected(); }
  // I/O thread: whether output waits that should go out now (a flush asked
  // for it, enough has gathered, or telnet answers wait).
  bool OutputDue() const;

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

  // The door's thread only.
  bool running_ = false;
  bool dtr_ = false;
  bool callerWanted_ = false;
  bool drainWanted_ = false;

  // Input: written by the I/O thread, read by the UART.
  ReceiveRing<kInputLimit> received_;

  // Output. What the UART hands over goes into the line's ring, with one
  // writer (the door's thread) and one reader (this line's I/O thread);
  // the modem status is the ring's too. Telnet answers wait in control_
  // under outLock_ (they are few) and go out only between whole telnet
  // sequences of the ring.
  static constexpr size_t kRingSize = 256 * 1024;  // above kOutputLimit, doubled 0xFF included
  std::mutex outLock_;
  std::string control_;                    // under outLock_
  std::atomic<bool> controlWaiting_{false};
  // The writer's turn, held by one thread at a time (the I/O thread, or the
  // door's thread writing a short answer itself); what follows is the
  // holder's.
  std::atomic<bool> writing_{false};
  const bool directWrites_;  // the endpoint's WritesWithoutBlocking, asked once
  std::string controlOut_;   // taken from control_, being written
  std::atomic<bool> controlHeld_{false};  // controlOut_ is not empty (read without the turn)
  bool pairSplit_ = false;   // the ring's last write ended inside a doubled 0xFF
};

}  // namespace pc::linux_lines
