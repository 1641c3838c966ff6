// The test PC's serial line: what the test feeds as the caller's bytes
// waits on the line until the UART takes it into its receive FIFO, and the
// door's receive handler runs in the test's own thread (the PC's CPU) as
// soon as IER, OUT2, the PIC mask and the interrupt flag allow; what the
// UART transmits is kept for the test to take.
#include <deque>
#include <memory>

#include "pc/core/cpu.h"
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
  bool CanSend() override { return !busy; }
  void SetModemControl(bool dtrOn, bool rtsOn) override {
    dtr = dtrOn;
    rts = rtsOn;
  }
  void SetFormat(uint16_t, uint8_t) override {}
  void ModemLines(bool& carrierOn, bool& clearToSend) override {
    carrierOn = carrier;
    clearToSend = cts;
  }
  size_t TakeReceived(uint8_t* bytes, size_t capacity) override {
    size_t count = 0;
    while (count < capacity && !pending.empty()) {
      bytes[count++] = pending.front();
      pending.pop_front();
    }
    return count;
  }

  bool carrier = true;
  bool cts = true;
  bool busy = false;  // the line takes no byte: the transmitter stays full
  bool dtr = false;
  bool rts = false;
  std::string sent;
  std::deque<uint8_t> pending;  // fed by the test, not yet in the FIFO
};

int linePort = 0;
std::shared_ptr<TestLine> line;

bool Attached() {
  if (!line) return false;
  pc::Uart16550* uart = pc::ComUart(linePort);
  return uart && uart->line().get() == line.get();
}

}  // namespace

void AttachLine(int port) {
  line = std::make_shared<TestLine>();
  linePort = port;
  pc::AttachSerialLine(port, line);
}

void LineReceive(const std::string& bytes) {
  if (!Attached()) return;
  for (char c : bytes) line->pending.push_back(static_cast<uint8_t>(c));
  // The bytes arrive now: the CPU takes them at once (the test's thread is
  // the PC's CPU), or at STI when the interrupt flag is off.
  pc::NoteLineAttention();
  pc::ServiceLines();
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
void SetLineBusy(bool busy) {
  if (line) line->busy = busy;
}
bool LineDtr() { return line && line->dtr; }
bool LineRts() { return line && line->rts; }

}  // namespace testpc
