// The test PC's serial line: what the test feeds as the caller's bytes goes
// into the UART's receive FIFO and is taken by the door's receive handler in
// the test's own thread as soon as IER, OUT2, the PIC mask and the interrupt
// flag allow; what the UART transmits is kept for the test to take.
#include <deque>
#include <memory>
#include <mutex>

#include "pc/core/port_bus.h"
#include "pc/core/serial_line.h"
#include "pc/core/uart16550.h"
#include "pc/test_pc.h"

namespace testpc {

namespace {

class TestLine final : public pc::SerialLine {
 public:
  void Send(uint8_t byte) override {
    if (carrier) sent.push_back(static_cast<char>(byte));
  }
  bool CanSend() override { return true; }
  void SetModemControl(bool dtrOn, bool rtsOn) override {
    dtr = dtrOn;
    rts = rtsOn;
  }
  void SetFormat(uint16_t, uint8_t) override {}
  void ModemLines(bool& carrierOn, bool& clearToSend) override {
    carrierOn = carrier;
    clearToSend = cts;
  }

  bool carrier = true;
  bool cts = true;
  bool dtr = false;
  bool rts = false;
  std::string sent;
  std::deque<uint8_t> pending;  // fed by the test, not yet in the FIFO
};

int linePort = 0;
std::shared_ptr<TestLine> line;

bool Attached() {
  if (!line) return false;
  std::lock_guard<std::mutex> guard(pc::DeviceLock());
  pc::Uart16550* uart = pc::ComUart(linePort);
  return uart && uart->line().get() == line.get();
}

// Moves the fed bytes into the FIFO as it empties and runs the receive
// interrupt for as long as either makes progress.
void Pump() {
  static bool pumping = false;
  if (pumping || !Attached()) return;
  pumping = true;
  struct Done {
    ~Done() { pumping = false; }
  } done;
  for (;;) {
    size_t moved = 0;
    if (!line->pending.empty()) {
      uint8_t chunk[pc::Uart16550::kFifoSize];
      size_t count = 0;
      while (count < sizeof chunk && count < line->pending.size()) {
        chunk[count] = line->pending[count];
        ++count;
      }
      moved = pc::DeliverReceived(linePort, chunk, count);
      line->pending.erase(line->pending.begin(), line->pending.begin() + static_cast<long>(moved));
    }
    // The UART takes bytes whatever the CPU does; the handler runs only
    // while the interrupt flag is on.
    int ran = pc::InterruptsHeldHere() ? 0 : pc::RunInterrupts();
    if (moved == 0 && ran == 0) return;
  }
}

}  // namespace

void AttachLine(int port) {
  line = std::make_shared<TestLine>();
  linePort = port;
  pc::AttachSerialLine(port, line);
  pc::SetInterruptReadyHook(Pump);
}

void LineReceive(const std::string& bytes) {
  if (!Attached()) return;
  for (char c : bytes) line->pending.push_back(static_cast<uint8_t>(c));
  Pump();
}

std::string LineTakeSent() {
  if (!line) return {};
  std::string sent;
  sent.swap(line->sent);
  return sent;
}

void SetCarrier(bool on) {
  if (line) line->carrier = on;
}
void SetCts(bool on) {
  if (line) line->cts = on;
}
bool LineDtr() { return line && line->dtr; }
bool LineRts() { return line && line->rts; }

}  // namespace testpc
