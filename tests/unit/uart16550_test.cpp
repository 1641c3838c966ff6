// The emulated 16550A at register level, on the test PC with no port
// observer (the bus and the UART as the door runs them): tables of register
// writes and the reads expected after them, with the test's line feeding
// bytes and moving DCD and CTS. The interrupt line is read at the master
// interrupt controller's request register (IRR), under CLI so that nothing
// takes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/serial/uart.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr uint16_t RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4,
                   LSR = 5, MSR = 6, SCR = 7;
constexpr uint16_t kIrr = 0x100;  // not a UART offset: the master PIC's IRR
constexpr uint8_t kIrq4 = 0x10;

struct Step {
  enum Kind { Out, In, Feed, Carrier, Cts, Sent } kind;
  uint16_t reg;
  int value;
  std::string bytes;
};

Step W(uint16_t reg, int value) { return {Step::Out, reg, value, {}}; }
Step R(uint16_t reg, int value) { return {Step::In, reg, value, {}}; }
Step FeedBytes(const std::string& bytes) { return {Step::Feed, 0, 0, bytes}; }
Step SetDcd(bool on) { return {Step::Carrier, 0, on, {}}; }
Step SetCtsLine(bool on) { return {Step::Cts, 0, on, {}}; }
Step ExpectSent(const std::string& bytes) { return {Step::Sent, 0, 0, bytes}; }

struct Table {
  const char* name;
  std::vector<Step> steps;
};

uint8_t ReadRegister(uint16_t reg) {
  if (reg == kIrr) {
    PortOut(0x20, 0x0A);  // OCW3: read the request register
    return PortIn(0x20);
  }
  return PortIn(static_cast<uint16_t>(kBase + reg));
}

void RunTable(const Table& table) {
  testpc::Reset();
  testpc::RecordPortWrites(false);
  testpc::AttachLine(1);
  DisableInterrupts();
  PortOut(0x21, static_cast<uint8_t>(PortIn(0x21) & ~kIrq4));  // IRQ 4 unmasked at the master
  for (size_t i = 0; i < table.steps.size(); ++i) {
    const Step& step = table.steps[i];
    SCOPED_TRACE(std::string(table.name) + ", step " + std::to_string(i));
    switch (step.kind) {
      case Step::Out:
        PortOut(static_cast<uint16_t>(kBase + step.reg), static_cast<uint8_t>(step.value));
        break;
      case Step::In:
        EXPECT_EQ(ReadRegister(step.reg), step.value);
        break;
      case Step::Feed:
        testpc::LineReceive(step.bytes);
        break;
      case Step::Carrier:
        testpc::SetCarrier(step.value != 0);
        break;
      case Step::Cts:
        testpc::SetCts(step.value != 0);
        break;
      case Step::Sent:
        EXPECT_EQ(testpc::LineTakeSent(), step.bytes);
        break;
    }
  }
  EnableInterrupts();
}

class Uart16550Registers : public ::testing::TestWithParam<Table> {};

TEST_P(Uart16550Registers, ReadsFollowWrites) { RunTable(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Tables, Uart16550Registers,
    ::testing::Values(
        Table{"divisor latch behind DLAB",
              {R(LCR, 0x03), W(LCR, 0x83), R(DLL, 0x30), R(DLM, 0x00),  // the BIOS's 2400 bps
               W(DLL, 0x0C), W(DLM, 0x01), R(DLL, 0x0C), R(DLM, 0x01), R(LCR, 0x83),
               W(LCR, 0x1B), R(LCR, 0x1B), R(IER, 0x00), W(IER, 0x01), R(IER, 0x01),
               W(LCR, 0x9B), R(DLM, 0x01), R(DLL, 0x0C), W(LCR, 0x03), R(IER, 0x01),
               W(SCR, 0x5A), R(SCR, 0x5A), W(IER, 0xFF), R(IER, 0x0F)}},
        Table{"received data and the FIFO trigger levels",
              {W(FCR, 0xC1), W(IER, 0x01), R(IIR, 0xC1), R(LSR, 0x60), FeedBytes("abc"),
               R(IIR, 0xCC),  // below the trigger level: character time-out
               R(LSR, 0x61), FeedBytes("defghijklmn"), R(IIR, 0xC4),  // 14 waiting
               R(RBR, 'a'), R(IIR, 0xCC), W(FCR, 0x81), R(IIR, 0xC4),  // 13 waiting, trigger 8
               W(FCR, 0x43), R(IIR, 0xC1), R(LSR, 0x60),              // the clear bit empties it
               FeedBytes("1234"), R(IIR, 0xC4), W(IER, 0x00), R(IIR, 0xC1), R(LSR, 0x61),
               R(RBR, '1'), R(RBR, '2'), R(RBR, '3'), R(RBR, '4'), R(LSR, 0x60),
               R(RBR, '4')}},  // an empty FIFO reads its last byte again
        Table{"no FIFO: one byte of holding register, the rest follows as it is read",
              {W(FCR, 0x00), W(IER, 0x01), R(IIR, 0x01), FeedBytes("xyz"), R(IIR, 0x04),
               R(LSR, 0x61), R(RBR, 'x'), R(LSR, 0x61), R(RBR, 'y'), R(RBR, 'z'), R(LSR, 0x60),
               R(IIR, 0x01)}},
        Table{"transmit holding register and its empty indication",
              {R(LSR, 0x60), W(THR, 'q'), ExpectSent("q"), R(LSR, 0x60), W(FCR, 0xC1),
               W(IER, 0x02), R(IIR, 0xC2), R(IIR, 0xC1),  // reading the indication clears it
               W(THR, 'r'), R(IIR, 0xC2), ExpectSent("r"), W(IER, 0x03), FeedBytes("s"),
               R(IIR, 0xCC),  // received data comes before transmit-empty
               R(RBR, 's'), R(IIR, 0xC1)}},
        Table{"modem status: CTS and DCD with their delta bits",
              {R(MSR, 0xB0), R(MSR, 0xB0), SetCtsLine(false), R(MSR, 0xA1), R(MSR, 0xA0),
               SetDcd(false), R(MSR, 0x0A), R(MSR, 0x00), SetDcd(true), SetCtsLine(true),
               R(MSR, 0xBB), R(MSR, 0xB0)}},
        Table{"modem control: DTR, RTS, and OUT2 gating the IRQ line",
              {R(MCR, 0x00), W(IER, 0x01), FeedBytes("a"), R(kIrr, 0x00), W(MCR, 0x08),
               R(kIrr, kIrq4), W(MCR, 0x00), R(kIrr, 0x00), W(MCR, 0x0B), R(kIrr, kIrq4),
               R(MCR, 0x0B), W(IER, 0x00), R(kIrr, 0x00), W(IER, 0x01), R(kIrr, kIrq4),
               R(RBR, 'a'), R(kIrr, 0x00), W(MCR, 0xEB), R(MCR, 0x0B)}}),
    [](const ::testing::TestParamInfo<Table>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(Uart16550, ModemControlReachesTheLine) {
  testpc::Reset();
  testpc::RecordPortWrites(false);
  testpc::AttachLine(1);
  PortOut(kBase + MCR, 0x01);
  EXPECT_TRUE(testpc::LineDtr());
  EXPECT_FALSE(testpc::LineRts());
  PortOut(kBase + MCR, 0x03);
  EXPECT_TRUE(testpc::LineRts());
  PortOut(kBase + MCR, 0x02);
  EXPECT_FALSE(testpc::LineDtr());
}

// A burst that arrives while the door has interrupts disabled waits in the
// UART and on the line; at STI the door's receive handler takes every byte,
// in order, once.
TEST(Uart16550, BurstUnderCliIsTakenInOrderOnceAtSti) {
  testpc::Reset();
  testpc::RecordPortWrites(false);
  ResetComDriver();
  testpc::AttachLine(1);
  ComOpen(1);
  std::string burst;
  for (int i = 0; i < 600; ++i) burst += static_cast<char>('0' + i % 75);
  DisableInterrupts();
  testpc::LineReceive(burst);
  PortIn(kBase + LSR);  // port accesses under CLI take no interrupt
  PortIn(kBase + MSR);
  EXPECT_FALSE(ComCharReady());
  EnableInterrupts();
  std::string got;
  while (ComCharReady()) got += ComGetChar();
  EXPECT_EQ(got, burst);
  // Nothing is taken twice: later accesses and waits find nothing more.
  PortIn(kBase + LSR);
  Delay(10);
  EXPECT_FALSE(ComCharReady());
  ComClose();
}

}  // namespace
