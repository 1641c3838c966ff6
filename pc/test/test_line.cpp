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
#include "pc/test/test_pc.h"

namespace testpc {

namespace {

class TestLine final : public pc::SerialLine {
 public:
  static constexpr size_t kRingSize = 64 * 1024;
  static constexpr size_t kGather = 4096;

  TestLine() : SerialLine(kRingSize, kRingSize) {
    pc::LineRing& w = ring();
    w.ctsFromLine = true;
    w.wakeThreshold = kGather;
    Publish();
  }
  // The ring carries no byte the line must transform.
  void Send(uint8_t byte) override {
    if (carrier) sent.push_back(static_cast<char>(byte));
  }
  // What the UART put into the line's ring is taken at once, so the
  // test's line holds any amount; it reads as always asleep, so the UART
  // hands over every flush and every full block.
  void DeliverOutput() override { TakeRing(); }
  void SetModemControl(bool dtrOn, bool rtsOn) override {
    dtr = dtrOn;
    rts = rtsOn;
  }
  void SetFormat(uint16_t, uint8_t) override {}
  size_t TakeReceived(uint8_t* bytes, size_t capacity) override {
    size_t count = 0;
    while (count < capacity && !pending.empty()) {
      bytes[count++] = pending.front();
      pending.pop_front();
    }
    return count;
  }

  void TakeRing() {
    pc::LineRing& w = ring();
    for (int run = 0; run < 2; ++run) {
      size_t length = 0;
      const uint8_t* bytes = w.Run(length);
      // A byte sent without carrier goes nowhere.
      if (carrier) sent.append(reinterpret_cast<const char*>(bytes), length);
      w.Consume(length);
    }
    w.NoteReaderAsleep(true);
  }
  // The modem lines and the transmitter's state into the ring. The line
  // stays connected: DCD and CTS are wires of their own, as on a modem.
  void Publish() {
    pc::LineRing& w = ring();
    w.status.store(static_cast<uint8_t>(pc::LineRing::kConnected | (carrier ? pc::LineRing::kDcd : 0) |
                                        (cts ? pc::LineRing::kCts : 0)));
    // A busy line takes no byte: the transmit register stays full.
    w.SetLimit(busy ? 0 : kRingSize);
    w.NoteReaderAsleep(true);
  }

  bool carrier = true;
  bool cts = true;
  bool busy = false;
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
  line->TakeRing();
  std::string sent;
  sent.swap(line->sent);
  return sent;
}

void SetCarrier(bool on) {
  if (!line) return;
  line->TakeRing();  // what was sent before the change
  line->carrier = on;
  line->Publish();
}
void SetCts(bool on) {
  if (!line) return;
  line->TakeRing();
  line->cts = on;
  line->Publish();
}
void SetLineBusy(bool busy) {
  if (!line) return;
  line->TakeRing();
  line->busy = busy;
  line->Publish();
}
bool LineDtr() { return line && line->dtr; }
bool LineRts() { return line && line->rts; }

}  // namespace testpc
