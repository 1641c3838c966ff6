// The interrupt-driven UART driver: reception into a 1024-byte ring buffer
// by the receive interrupt, polled transmission with CTS and XON/XOFF flow
// control and a give-up counted in BIOS clock ticks.
#include "door/serial/uart.h"

#include "door/io/input.h"
#include "door/startup/door_start.h"
#include "pc/pc.h"

bool ComPortOpen = false;
uint16_t ComBase = 0;
uint16_t ComVector = 0;
uint16_t ComIrqMask = 0;
uint16_t PicBase = 0;
uint16_t SlavePic = 0;
InterruptHandler SavedComVector = nullptr;
uint8_t RxBuffer[1024];
volatile uint16_t RxReadIndex = 0;
volatile uint16_t RxWriteIndex = 0;
volatile bool RxOverrun = false;
volatile uint16_t RxDropIndex = 0;
volatile bool XoffReceived = false;
bool ComWaitsGivenUp = false;
bool UseCtsFlow = true;
bool UseXonXoff = true;

namespace {

// Register offsets from ComBase.
constexpr uint16_t RegData = 0;            // receive buffer / transmit holding / divisor low
constexpr uint16_t RegInterruptEnable = 1; // IER / divisor high
constexpr uint16_t RegInterruptId = 2;     // IIR (read) / FCR (write)
constexpr uint16_t RegLineControl = 3;
constexpr uint16_t RegModemControl = 4;
constexpr uint16_t RegLineStatus = 5;
constexpr uint16_t RegModemStatus = 6;

constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t McrRaise = 0x0B;         // OUT2, RTS, DTR
constexpr uint8_t McrOut2Off = 0xF7;
constexpr uint8_t McrRtsOff = 0xFD;
constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IirReceivedData = 4;
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrTransmitEmpty = 0x20;
constexpr uint8_t LsrTransmitterIdle = 0x40;  // holding register and shift register both empty
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrCarrier = 0x80;

constexpr uint8_t MasterPic = 0x20;
constexpr uint8_t SlavePicPort = 0xA0;
constexpr uint8_t EndOfInterrupt = 0x20;

constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

constexpr uint16_t RxBufferMask = 1023;
constexpr int16_t GiveUpTicks = 2160;
// How long the close waits for the last character to leave the UART.
constexpr int16_t CloseDrainTicks = 3;
constexpr uint16_t BiosDataSegment = 0x40;
constexpr uint16_t TickCounterOffset = 0x6C;

struct PortEntry {
  uint16_t base;
  uint16_t vector;
  uint16_t irqMask;
};
constexpr PortEntry PortTable[4] = {
    {0x3F8, 0x0C, 0x10},
    {0x2F8, 0x0B, 0x08},
    {0x3E8, 0x0C, 0x10},
    {0x2E8, 0x0B, 0x08},
};

// The driver's I/O ports are touched only while a port is open: a call with
// a rate but no valid port must leave the hardware alone.
bool PortUsable() { return ComPortOpen; }

}  // namespace

void ComOpen(int16_t port) {
  if (ComPortOpen) return;
  if (port < 1 || port > 4) return;
  if (IrqOverride > 7) {
    SlavePic = 1;
    PicBase = 0xA0;
  } else {
    SlavePic = 0;
    PicBase = 0x20;
  }
  const PortEntry& entry = PortTable[port - 1];
  ComBase = entry.base;
  if (IrqOverride == 0) {
    ComVector = entry.vector;
    ComIrqMask = entry.irqMask;
  } else {
    ComVector = static_cast<uint16_t>(IrqOverride <= 7 ? IrqOverride + 8 : IrqOverride + 0x68);
    ComIrqMask = static_cast<uint16_t>(1u << (IrqOverride % 8));
  }
  (void)PortIn(ComBase + RegData);
  (void)PortIn(ComBase + RegInterruptId);
  DisableInterrupts();
  SavedComVector = GetIntVec(static_cast<uint8_t>(ComVector));
  SetIntVec(static_cast<uint8_t>(ComVector), ComReceiveIsr);
  RxReadIndex = 0;
  RxWriteIndex = 0;
  RxOverrun = false;
  PortOut(ComBase + RegModemControl, static_cast<uint8_t>(PortIn(ComBase + RegModemControl) | McrRaise));
  PortOut(ComBase + RegInterruptEnable, IerReceivedData);
  PortOut(PicBase + 1, static_cast<uint8_t>(PortIn(PicBase + 1) & ~ComIrqMask));
  EnableInterrupts();
  ComSetFifo(14);
  // The same IER value once more, now that the FIFO is on. A 16550 does not
  // care about the order, but DOSBox's emulated one arms the receive FIFO's
  // time-out interrupt only when IER is written with bit 0 set while the
  // FIFO is already on; without it a single key would sit in the FIFO until
  // 14 bytes had arrived.
  PortOut(ComBase + RegInterruptEnable, IerReceivedData);
  ComPortOpen = true;
}

// Turning the FIFO off clears the transmit FIFO of a 16550 too, so the last
// character written (the goodbye's last, or the colour reset) would be lost
// if it were still waiting there. Waits for the transmitter to be idle, for
// at most a few tick changes, or until the carrier is gone.
namespace {
void WaitTransmitterIdle() {
  uint16_t lastTick = PeekWord(BiosDataSegment, TickCounterOffset);
  int16_t ticksLeft = CloseDrainTicks;
  while ((PortIn(ComBase + RegLineStatus) & LsrTransmitterIdle) == 0 &&
         (PortIn(ComBase + RegModemStatus) & MsrCarrier) != 0) {
    const uint16_t tick = PeekWord(BiosDataSegment, TickCounterOffset);
    if (tick != lastTick) {
      lastTick = tick;
      if (--ticksLeft <= 0) return;
    }
  }
}
}  // namespace

void ComClose() {
  if (!ComPortOpen) return;
  ComPortOpen = false;
  WaitTransmitterIdle();
  ComSetFifo(0);
  DisableInterrupts();
  PortOut(PicBase + 1, static_cast<uint8_t>(PortIn(PicBase + 1) | ComIrqMask));
  PortOut(ComBase + RegInterruptEnable, 0);
  PortOut(ComBase + RegModemControl, static_cast<uint8_t>(PortIn(ComBase + RegModemControl) & McrOut2Off));
  SetIntVec(static_cast<uint8_t>(ComVector), SavedComVector);
  EnableInterrupts();
  PortOut(ComBase + RegModemControl, static_cast<uint8_t>(PortIn(ComBase + RegModemControl) & McrRtsOff));
}

void ComSetFifo(int16_t level) {
  if (ComBase == 0) return;  // no port was ever opened: no hardware to set
  uint8_t fcr;
  switch (level) {
    case 1: fcr = 0x01; break;
    case 4: fcr = 0x41; break;
    case 8: fcr = 0x81; break;
    case 14: fcr = 0xC1; break;
    default: fcr = 0x00; break;
  }
  PortOut(ComBase + RegInterruptId, fcr);
}

void ComSetBaud(int32_t rate) {
  if (rate == 0) return;
  if (ComBase == 0) return;  // no port was ever opened
  uint16_t divisor = static_cast<uint16_t>(115200 / rate);
  DisableInterrupts();
  uint8_t lcr = PortIn(ComBase + RegLineControl);
  PortOut(ComBase + RegLineControl, static_cast<uint8_t>(lcr | LcrDlab));
  PortOut(ComBase + RegData, static_cast<uint8_t>(divisor & 0xFF));
  PortOut(ComBase + RegInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  PortOut(ComBase + RegLineControl, lcr);
  EnableInterrupts();
}

void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
  if (ComBase == 0) return;
  uint8_t lcr = static_cast<uint8_t>(dataBits - 5);
  if (stopBits == 2) lcr |= 0x04;
  if (parity == 1) lcr |= 0x18;
  if (parity == 2) lcr |= 0x08;
  DisableInterrupts();
  PortOut(ComBase + RegLineControl, lcr);
  EnableInterrupts();
}

void ComSetParams(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!ComPortOpen) return;
  ComSetBaud(rate);
  ComSetLine(dataBits, parity, stopBits);
}

bool ComCharReady() {
  if (!PortUsable()) return false;
  return RxReadIndex != RxWriteIndex;
}

char ComGetChar() {
  if (!PortUsable()) return static_cast<char>(255);
  uint16_t read = RxReadIndex;
  if (read == RxWriteIndex) return static_cast<char>(255);
  // The first character after a drop's place: the drop is behind.
  if (RxOverrun && read == RxDropIndex) RxOverrun = false;
  char ch = static_cast<char>(static_cast<volatile uint8_t*>(RxBuffer)[read]);
  RxReadIndex = static_cast<uint16_t>((read + 1) & RxBufferMask);
  return ch;
}

bool ComCarrier() {
  if (!PortUsable()) return false;
  return (PortIn(ComBase + RegModemStatus) & MsrCarrier) != 0;
}

char ComPeekChar() {
  if (!PortUsable()) return static_cast<char>(255);
  const uint16_t read = RxReadIndex;
  if (read == RxWriteIndex) return static_cast<char>(255);
  return static_cast<char>(static_cast<volatile uint8_t*>(RxBuffer)[read]);
}

bool ComTakeOverrun() {
  if (!PortUsable() || !RxOverrun || RxReadIndex != RxDropIndex) return false;
  DisableInterrupts();
  RxOverrun = false;
  EnableInterrupts();
  return true;
}

void ComPutChar(char ch) {
  if (!PortUsable()) return;  // no port: the character is dropped
  uint16_t lastTick = PeekWord(BiosDataSegment, TickCounterOffset);
  int16_t giveUp = GiveUpTicks;
  // Counts one tick change against the give-up count; true when it is spent.
  // At each tick the sysop's F9 is looked for: it ends the door from the
  // wait at once (a caller's XOFF or a line that takes nothing holds no
  // sysop), and the shut-down's own characters then wait no more.
  auto spent = [&]() {
    if (ComWaitsGivenUp) return true;
    uint16_t tick = PeekWord(BiosDataSegment, TickCounterOffset);
    if (tick == lastTick) return false;
    lastTick = tick;
    if (EndKeyWaiting()) {
      ComWaitsGivenUp = true;
      DisableInterrupts();
      XoffReceived = false;
      EnableInterrupts();
      LocalKey();  // takes the F9 and ends the program
    }
    return --giveUp <= 0;
  };
  PortOut(ComBase + RegModemControl, static_cast<uint8_t>(PortIn(ComBase + RegModemControl) | McrRaise));
  if (UseCtsFlow) {
    while ((PortIn(ComBase + RegModemStatus) & MsrCts) == 0) {
      if (spent()) return;
    }
  }
  // A pause for XOFF ends when the caller sends anything but XOFF, when the
  // carrier is lost, or when the give-up count is spent: a caller who sent
  // XOFF and went silent does not hold the node, and output then resumes as
  // if XON had come. Sending goes on to the transmit wait, which has what is
  // left of the count.
  if (UseXonXoff) {
    while (XoffReceived && (PortIn(ComBase + RegModemStatus) & MsrCarrier) != 0) {
      if (spent()) {
        DisableInterrupts();
        XoffReceived = false;
        EnableInterrupts();
        break;
      }
    }
  }
  while ((PortIn(ComBase + RegLineStatus) & LsrTransmitEmpty) == 0) {
    if (spent()) return;
  }
  DisableInterrupts();
  PortOut(ComBase + RegData, static_cast<uint8_t>(ch));
  EnableInterrupts();
}

void ComReceiveIsr() {
  uint8_t iir = PortIn(ComBase + RegInterruptId);
  if ((iir & 7) == IirReceivedData) {
    for (;;) {
      uint8_t ch = PortIn(ComBase + RegData);
      if (UseXonXoff && ch == Xoff) {
        XoffReceived = true;
        break;
      }
      if (UseXonXoff && ch == Xon) {
        XoffReceived = false;
        break;
      }
      XoffReceived = false;
      uint16_t write = RxWriteIndex;
      uint16_t next = static_cast<uint16_t>((write + 1) & RxBufferMask);
      // With 1023 characters waiting the buffer is full: the new one is
      // dropped, so the ones waiting stay readable. The first drop's place
      // is noted (what comes later is stored from there on).
      if (next != RxReadIndex) {
        static_cast<volatile uint8_t*>(RxBuffer)[write] = ch;
        RxWriteIndex = next;
      } else if (!RxOverrun) {
        RxOverrun = true;
        RxDropIndex = write;
      }
      if ((PortIn(ComBase + RegLineStatus) & LsrDataReady) == 0) break;
    }
  }
  if (SlavePic != 0) PortOut(SlavePicPort, EndOfInterrupt);
  PortOut(MasterPic, EndOfInterrupt);
}

void ResetComDriver() {
  ComPortOpen = false;
  ComBase = 0;
  ComVector = 0;
  ComIrqMask = 0;
  PicBase = 0;
  SlavePic = 0;
  SavedComVector = nullptr;
  for (uint8_t& byte : RxBuffer) byte = 0;
  RxReadIndex = 0;
  RxWriteIndex = 0;
  RxOverrun = false;
  RxDropIndex = 0;
  XoffReceived = false;
  ComWaitsGivenUp = false;
  UseCtsFlow = true;
  UseXonXoff = true;
}
