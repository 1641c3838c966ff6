// The UART driver on the test PC: the register writes it makes, reception
// through the receive interrupt, flow control and the give-up, and what it
// leaves behind at close.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "pc/core/serial_line.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Each idle step of a wait sees exactly one new tick of the BIOS count;
// `tickChanges` counts them, and `onTick` is told each new count.
void OneTickPerIdleStep(int& tickChanges, std::function<void(int)> onTick = nullptr) {
  uint16_t lastTick = PeekWord(0x40, 0x6C);
  testpc::SetIdleHook([&tickChanges, lastTick, onTick]() mutable {
    while (PeekWord(0x40, 0x6C) == lastTick) testpc::AdvanceMs(1);
    lastTick = PeekWord(0x40, 0x6C);
    ++tickChanges;
    if (onTick) onTick(tickChanges);
  });
}

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Com2 = 0x2F8;

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

Writes TakeWrites() {
  Writes writes;
  for (const testpc::PortWrite& w : testpc::PortWrites()) writes.emplace_back(w.port, w.value);
  testpc::ClearPortWrites();
  return writes;
}

void PreviousHandler() {}

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testpc::Reset();
    ResetComDriver();
    IrqOverride = 0;
  }
  void TearDown() override { IrqOverride = 0; }

  // COM1 with a caller on the line, opened as start-up opens it.
  void OpenCom1() {
    testpc::AttachLine(1);
    ComOpen(1);
    ComSetParams(2400, 8, 0, 1);
    testpc::ClearPortWrites();
  }
  static std::string TakeReceived() {
    std::string text;
    while (ComCharReady()) text.push_back(ComGetChar());
    return text;
  }
};

TEST_F(UartTest, OpenRaisesModemLinesEnablesReceiveAndUnmasksTheIrq) {
  testpc::AttachLine(1);
  SetIntVec(0x0C, PreviousHandler);
  const uint8_t modemControl = PortIn(Com1 + 4);
  const uint8_t picMask = PortIn(0x21);
  testpc::ClearPortWrites();
  ComOpen(1);
  // MCR raised, receive interrupt on, IRQ unmasked, FIFO at trigger level
  // 14, and the interrupt enable once more now that the FIFO is on.
  const Writes expected = {{Com1 + 4, static_cast<uint8_t>(modemControl | 0x0B)},
                           {Com1 + 1, 0x01},
                           {0x21, static_cast<uint8_t>(picMask & ~0x10)},
                           {Com1 + 2, 0xC1},
                           {Com1 + 1, 0x01}};
  EXPECT_EQ(TakeWrites(), expected);
  EXPECT_TRUE(ComPortOpen);
  EXPECT_EQ(ComBase, Com1);
  EXPECT_EQ(ComVector, 0x0C);
  EXPECT_EQ(ComIrqMask, 0x10);
  EXPECT_EQ(PicBase, 0x20);
  EXPECT_EQ(SlavePic, 0);
  EXPECT_EQ(GetIntVec(0x0C), &ComReceiveIsr);
  EXPECT_EQ(SavedComVector, &PreviousHandler);
  EXPECT_EQ(PortIn(Com1 + 4) & 0x0B, 0x0B);
  EXPECT_EQ(PortIn(Com1 + 1), 0x01);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0);
  EXPECT_TRUE(testpc::LineDtr());
  EXPECT_TRUE(testpc::LineRts());
}

TEST_F(UartTest, BaudRateDivisors) {
  OpenCom1();
  struct Case {
    int32_t rate;
    uint8_t low, high;
  };
  for (Case c : {Case{2400, 0x30, 0x00}, Case{300, 0x80, 0x01}, Case{115200, 0x01, 0x00}}) {
    ComSetBaud(c.rate);
    Writes expected = {{Com1 + 3, 0x83}, {Com1 + 0, c.low}, {Com1 + 1, c.high}, {Com1 + 3, 0x03}};
    EXPECT_EQ(TakeWrites(), expected) << c.rate;
  }
  ComSetBaud(0);
  EXPECT_TRUE(TakeWrites().empty());
}

TEST_F(UartTest, LineControlValues) {
  OpenCom1();
  struct Case {
    int16_t dataBits, parity, stopBits;
    int lcr;  // -1: nothing written
  };
  for (Case c : {Case{8, 0, 1, 0x03}, Case{7, 1, 1, 0x1A}, Case{7, 2, 2, 0x0E}, Case{8, 3, 1, -1},
                 Case{9, 0, 1, -1}}) {
    ComSetLine(c.dataBits, c.parity, c.stopBits);
    Writes expected;
    if (c.lcr >= 0) expected.emplace_back(Com1 + 3, static_cast<uint8_t>(c.lcr));
    EXPECT_EQ(TakeWrites(), expected) << c.dataBits << "," << c.parity << "," << c.stopBits;
  }
}

TEST_F(UartTest, FifoControlLevels) {
  OpenCom1();
  struct Case {
    int16_t level;
    uint8_t fcr;
  };
  for (Case c : {Case{1, 0x01}, Case{4, 0x41}, Case{8, 0x81}, Case{14, 0xC1}, Case{0, 0x00},
                 Case{5, 0x00}}) {
    ComSetFifo(c.level);
    EXPECT_EQ(TakeWrites(), (Writes{{Com1 + 2, c.fcr}})) << c.level;
  }
}

TEST_F(UartTest, IrqOverrideOnMasterAndSlave) {
  struct Case {
    int16_t override;
    int16_t port;
    uint16_t base, vector, mask, picBase, slave;
    Writes endOfInterrupt;
  };
  const Case cases[] = {
      {5, 2, Com2, 0x0D, 0x20, 0x20, 0, {{0x20, 0x20}}},
      {10, 1, Com1, 0x72, 0x04, 0xA0, 1, {{0xA0, 0x20}, {0x20, 0x20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override);
    testpc::Reset();
    ResetComDriver();
    IrqOverride = c.override;
    // The UART is jumpered to the IRQ the sysop names.
    pc::SetComIrq(c.port, c.override);
    testpc::AttachLine(c.port);
    ComOpen(c.port);
    EXPECT_EQ(ComBase, c.base);
    EXPECT_EQ(ComVector, c.vector);
    EXPECT_EQ(ComIrqMask, c.mask);
    EXPECT_EQ(PicBase, c.picBase);
    EXPECT_EQ(SlavePic, c.slave);
    EXPECT_EQ(GetIntVec(static_cast<uint8_t>(c.vector)), &ComReceiveIsr);
    EXPECT_EQ(PortIn(static_cast<uint16_t>(c.picBase + 1)) & c.mask, 0);

    testpc::ClearPortWrites();
    testpc::LineReceive("x");
    EXPECT_EQ(TakeWrites(), c.endOfInterrupt);
    EXPECT_EQ(TakeReceived(), "x");

    ComClose();
    EXPECT_EQ(PortIn(static_cast<uint16_t>(c.picBase + 1)) & c.mask, c.mask);
  }
}

TEST_F(UartTest, CloseRestoresTheVectorAndKeepsDtrRaised) {
  testpc::AttachLine(1);
  SetIntVec(0x0C, PreviousHandler);
  ComOpen(1);
  ComClose();
  EXPECT_FALSE(ComPortOpen);
  EXPECT_EQ(GetIntVec(0x0C), &PreviousHandler);
  EXPECT_EQ(PortIn(Com1 + 4) & 0x0B, 0x01);  // DTR up, RTS and OUT2 down
  EXPECT_EQ(PortIn(Com1 + 1), 0x00);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0x10);
  EXPECT_TRUE(testpc::LineDtr());
  EXPECT_FALSE(testpc::LineRts());
  // Nothing is received once closed.
  testpc::LineReceive("z");
  EXPECT_FALSE(ComCharReady());
}

// The close lets the last character leave before it turns the FIFO off
// (which on a 16550 also clears the transmit FIFO), but a transmitter that
// never empties holds it for three tick changes only.
TEST_F(UartTest, CloseWaitsBrieflyForTheTransmitterToEmpty) {
  OpenCom1();
  testpc::SetLineBusy(true);
  int tickChanges = 0;
  OneTickPerIdleStep(tickChanges);
  testpc::ClearPortWrites();
  ComClose();
  testpc::SetIdleHook(nullptr);
  EXPECT_EQ(tickChanges, 3);
  EXPECT_FALSE(ComPortOpen);
  const auto& writes = testpc::PortWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().port, Com1 + 2);
  EXPECT_EQ(writes.front().value, 0x00) << "the FIFO is turned off after the wait";

  // An idle transmitter does not hold the close at all.
  testpc::Reset();
  ResetComDriver();
  OpenCom1();
  tickChanges = 0;
  testpc::SetIdleHook([&] { ++tickChanges; });
  ComClose();
  testpc::SetIdleHook(nullptr);
  EXPECT_EQ(tickChanges, 0);
}

TEST_F(UartTest, OpeningTwiceOrAnInvalidPortChangesNothing) {
  OpenCom1();
  ComOpen(1);
  ComOpen(2);
  EXPECT_TRUE(TakeWrites().empty());
  EXPECT_EQ(ComBase, Com1);

  testpc::Reset();
  ResetComDriver();
  for (int16_t port : {0, 5, -1}) {
    ComOpen(port);
    ComSetParams(2400, 8, 0, 1);
    EXPECT_FALSE(ComPortOpen) << port;
    EXPECT_TRUE(TakeWrites().empty()) << port;
  }
}

TEST_F(UartTest, RoutinesWithoutAnOpenPortTouchNoPort) {
  // A closed port whose line still has a caller with carrier: nothing may
  // reach the hardware.
  testpc::AttachLine(1);
  ComOpen(1);
  ComClose();
  testpc::ClearPortWrites();
  ComPutChar('a');
  EXPECT_FALSE(ComCarrier());
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(static_cast<uint8_t>(ComGetChar()), 255);
  EXPECT_TRUE(TakeWrites().empty());
  EXPECT_EQ(testpc::LineTakeSent(), "");

  // Never opened at all (a rate without a valid port).
  testpc::Reset();
  ResetComDriver();
  ComPutChar('a');
  ComSetBaud(2400);
  ComSetLine(8, 0, 1);
  ComSetFifo(14);
  EXPECT_FALSE(ComCarrier());
  EXPECT_TRUE(TakeWrites().empty());
}

TEST_F(UartTest, ReceivedCharactersArriveInOrderThroughTheInterrupt) {
  OpenCom1();
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('A' + i % 26));
  testpc::LineReceive(text);
  EXPECT_EQ(TakeReceived(), text);
}

TEST_F(UartTest, InterruptHeldOffUntilEnabledAndUnmasked) {
  OpenCom1();
  DisableInterrupts();
  testpc::LineReceive("ab");
  EXPECT_FALSE(ComCharReady());
  EnableInterrupts();
  EXPECT_EQ(TakeReceived(), "ab");

  PortOut(0x21, static_cast<uint8_t>(PortIn(0x21) | 0x10));  // IRQ 4 masked
  testpc::LineReceive("cd");
  EXPECT_FALSE(ComCharReady());
  PortOut(0x21, static_cast<uint8_t>(PortIn(0x21) & ~0x10));
  EXPECT_EQ(TakeReceived(), "cd");
}

TEST_F(UartTest, GetCharOnAnEmptyBufferReturns255) {
  OpenCom1();
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(static_cast<uint8_t>(ComGetChar()), 255);
  EXPECT_EQ(RxReadIndex, 0);
}

TEST_F(UartTest, FullBufferDropsTheNewCharacterAndKeepsTheWaitingOnes) {
  OpenCom1();
  std::string text;
  for (int i = 0; i < 1024; ++i) text.push_back(static_cast<char>(0x20 + i % 95));
  testpc::LineReceive(text);
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(TakeReceived(), text.substr(0, 1023));
  // Reception goes on once there is room again.
  testpc::LineReceive("ok");
  EXPECT_EQ(TakeReceived(), "ok");
}

// The place of the first drop is kept: once everything received before it
// has been read, and only then, the overrun is reported, once; characters
// that arrive after the drop follow it.
TEST_F(UartTest, AnOverrunIsReportedWhereTheDropWas) {
  OpenCom1();
  testpc::LineReceive(std::string(1100, 'a'));
  for (int i = 0; i < 10; ++i) ComGetChar();
  testpc::LineReceive("xy");
  int before = 0;
  while (!ComTakeOverrun()) {
    ASSERT_TRUE(ComCharReady());
    EXPECT_EQ(ComGetChar(), 'a');
    ++before;
  }
  EXPECT_EQ(before, 1013);
  EXPECT_FALSE(ComTakeOverrun());
  EXPECT_EQ(TakeReceived(), "xy");
  // Not reported once the reading has gone past the place.
  testpc::LineReceive(std::string(1030, 'b'));
  EXPECT_EQ(TakeReceived(), std::string(1023, 'b'));
  testpc::LineReceive("z");
  EXPECT_EQ(TakeReceived(), "z");
  EXPECT_FALSE(ComTakeOverrun());
}

TEST_F(UartTest, XoffPausesOutputUntilAnotherCharacterArrives) {
  OpenCom1();
  testpc::LineReceive("\x13");
  EXPECT_TRUE(XoffReceived);
  int idleSteps = 0;
  testpc::SetIdleHook([&] {
    if (++idleSteps == 3) testpc::LineReceive("k");
  });
  ComPutChar('a');
  testpc::SetIdleHook(nullptr);
  EXPECT_EQ(idleSteps, 3);  // the wait sleeps on input rather than spinning
  EXPECT_EQ(testpc::LineTakeSent(), "a");
  EXPECT_FALSE(XoffReceived);
  EXPECT_EQ(TakeReceived(), "k");

  // XON ends a pause too and neither is ever stored.
  testpc::LineReceive("\x13");
  testpc::LineReceive("\x11");
  EXPECT_FALSE(XoffReceived);
  EXPECT_FALSE(ComCharReady());
  ComPutChar('b');
  EXPECT_EQ(testpc::LineTakeSent(), "b");
}

TEST_F(UartTest, XoffWaitEndsAtCarrierLoss) {
  OpenCom1();
  testpc::LineReceive("\x13");
  testpc::SetIdleHook([] { testpc::SetCarrier(false); });
  ComPutChar('a');
  testpc::SetIdleHook(nullptr);
  EXPECT_EQ(testpc::LineTakeSent(), "");  // the line has no caller any more
}

TEST_F(UartTest, WithoutXonXoffBothAreStoredAndOutputGoesOn) {
  OpenCom1();
  UseXonXoff = false;
  testpc::LineReceive("\x13x\x11");
  EXPECT_FALSE(XoffReceived);
  ComPutChar('a');
  EXPECT_EQ(testpc::LineTakeSent(), "a");
  EXPECT_EQ(TakeReceived(), "\x13x\x11");
}

TEST_F(UartTest, CtsHeldLowGivesUpAfter2160TickChangesPerCharacter) {
  OpenCom1();
  testpc::SetCts(false);
  int tickChanges = 0;
  // Each idle step of the wait sees exactly one new tick.
  OneTickPerIdleStep(tickChanges);
  for (char ch : {'a', 'b'}) {
    tickChanges = 0;
    ComPutChar(ch);
    EXPECT_EQ(tickChanges, 2160) << ch;
  }
  testpc::SetIdleHook(nullptr);
  EXPECT_EQ(testpc::LineTakeSent(), "");
  testpc::SetCts(true);
  ComPutChar('c');
  EXPECT_EQ(testpc::LineTakeSent(), "c");
}

// A caller who sends XOFF and nothing else: the pause ends when the give-up
// count the CTS wait uses is spent, and output resumes as if XON had come.
TEST_F(UartTest, XoffAloneIsReleasedAfterTheGiveUpCount) {
  OpenCom1();
  testpc::LineReceive("\x13");
  int tickChanges = 0;
  OneTickPerIdleStep(tickChanges);
  ComPutChar('a');
  EXPECT_EQ(tickChanges, 2160);
  EXPECT_EQ(testpc::LineTakeSent(), "a");
  EXPECT_FALSE(XoffReceived);
  tickChanges = 0;
  ComPutChar('b');
  EXPECT_EQ(tickChanges, 0) << "no pause after the release";
  EXPECT_EQ(testpc::LineTakeSent(), "b");
  testpc::SetIdleHook(nullptr);
  EXPECT_FALSE(ComCharReady()) << "XOFF is never stored";
}

// The CTS wait and the XOFF wait of one character share one count.
TEST_F(UartTest, CtsAndXoffWaitsShareTheGiveUpCount) {
  OpenCom1();
  testpc::SetCts(false);
  testpc::LineReceive("\x13");
  int tickChanges = 0;
  OneTickPerIdleStep(tickChanges, [](int changes) {
    if (changes == 1000) testpc::SetCts(true);
  });
  ComPutChar('a');
  testpc::SetIdleHook(nullptr);
  EXPECT_EQ(tickChanges, 2160);
  EXPECT_EQ(testpc::LineTakeSent(), "a");
  EXPECT_FALSE(XoffReceived);
}

// The sysop's F9 ends the door from a transmit wait within a tick, under a
// caller's XOFF as on a line that takes nothing; the characters sent after
// it (the shut-down's) wait no more. Another key is left waiting.
TEST_F(UartTest, F9EndsTheDoorFromATransmitWait) {
  for (const bool xoff : {true, false}) {
    SCOPED_TRACE(xoff ? "under XOFF" : "a line that takes nothing");
    SetUp();
    OpenCom1();
    if (xoff) {
      testpc::LineReceive("\x13");
    } else {
      testpc::SetLineBusy(true);
      ComPutChar('a');  // the transmitter is full from here on
    }
    testpc::PushKey('k');
    int tickChanges = 0;
    OneTickPerIdleStep(tickChanges, [](int changes) {
      if (changes == 100) {
        EXPECT_EQ(testpc::KeysLeft(), 1u) << "the ordinary key stays";
        ReadLocalKey();
        testpc::PushExtendedKey(67);  // F9
      }
    });
    EXPECT_EQ(testpc::Run([] { ComPutChar('b'); }), 0);
    EXPECT_LE(tickChanges, 102);
    EXPECT_TRUE(ComWaitsGivenUp);
    EXPECT_FALSE(XoffReceived);
    tickChanges = 0;
    ComPutChar('c');
    EXPECT_EQ(tickChanges, 0) << "no wait after the end key";
    testpc::SetIdleHook(nullptr);
    testpc::SetLineBusy(false);
  }
}

TEST_F(UartTest, PutCharRaisesTheModemLinesAgain) {
  OpenCom1();
  PortOut(Com1 + 4, 0x00);
  ComPutChar('a');
  EXPECT_EQ(PortIn(Com1 + 4) & 0x0B, 0x0B);
  EXPECT_EQ(testpc::LineTakeSent(), "a");
}

TEST_F(UartTest, CarrierFollowsTheLine) {
  OpenCom1();
  EXPECT_TRUE(ComCarrier());
  testpc::SetCarrier(false);
  EXPECT_FALSE(ComCarrier());
}

}  // namespace
