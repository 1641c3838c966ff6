// The two 8259A interrupt controllers at register level: tables of writes
// to their command and data ports, request lines raised and lowered as a
// device would, and the reads, acknowledgements and readiness expected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/core/pic8259.h"

namespace {

// Runs short scripts of port writes, reads, request lines and acknowledgements against a fresh
// pair of interrupt controllers. The small helper functions build the steps, and RunTable plays
// them in order, so each expectation depends on the state left by the steps before it. For request
// steps the port field is not a port but a flag: 0 raises the line and 1 lowers it.
struct Step {
  enum Kind { Out, In, Irq, Ack, Ready } kind;
  uint16_t port;
  int value;
};

Step W(uint16_t port, int value) { return {Step::Out, port, value}; }
Step R(uint16_t port, int value) { return {Step::In, port, value}; }
Step Raise(int irq) { return {Step::Irq, 0, irq}; }
Step Lower(int irq) { return {Step::Irq, 1, irq}; }
Step Ack(int vector) { return {Step::Ack, 0, vector}; }  // -1: nothing to take
Step Ready(bool ready) { return {Step::Ready, 0, ready}; }

struct Table {
  const char* name;
  std::vector<Step> steps;
};

void RunTable(const Table& table) {
  pc::InterruptControllers pics;
  // Ports from A0h up belong to the slave and lower ones to the master.
  auto chip = [&](uint16_t port) -> pc::Pic8259& { return port >= 0xA0 ? pics.slave() : pics.master(); };
  for (size_t i = 0; i < table.steps.size(); ++i) {
    const Step& step = table.steps[i];
    // The step number goes into the failure message, because all steps share the same few check
    // lines.
    SCOPED_TRACE(std::string(table.name) + ", step " + std::to_string(i));
    switch (step.kind) {
      case Step::Out:
        chip(step.port).Write(step.port, static_cast<uint8_t>(step.value));
        break;
      case Step::In:
        EXPECT_EQ(chip(step.port).Read(step.port), step.value);
        break;
      case Step::Irq:
        pics.SetIrq(step.value, step.port == 0);
        break;
      case Step::Ack:
        EXPECT_EQ(pics.Acknowledge(), step.value);
        break;
      case Step::Ready:
        EXPECT_EQ(pics.Ready(), step.value != 0);
        break;
    }
  }
}

class Pic8259Registers : public ::testing::TestWithParam<Table> {};

TEST_P(Pic8259Registers, ControllersAnswerAsOnTheAt) { RunTable(GetParam()); }

// The first two choose which register the next reads of the command port return: pending requests
// or those in service. The choice lasts, so after an EOI the in-service register can be read again
// without another command.
constexpr int kReadIrr = 0x0A, kReadIsr = 0x0B, kEoi = 0x20;

// The master starts with base 08h, so IRQ 3 gives 0Bh; the slave uses 70h. In the nesting table 1
// interrupts 3, in service reads 0Ah, and the EOI clears bit 1 first, leaving 08h. The command 63h
// then ends level 3 by number. For IRQ 9 both chips have a bit in service, so both need an EOI.
INSTANTIATE_TEST_SUITE_P(
    Tables, Pic8259Registers,
    ::testing::Values(
        Table{"masks at power-on and as written",
              {R(0x21, 0xB8), R(0xA1, 0xFF), Raise(4), Ready(false), W(0x20, kReadIrr), R(0x20, 0x10),
               W(0x21, 0xA8), R(0x21, 0xA8), Ready(true), W(0x21, 0xB8), Ready(false), Ack(-1)}},
        Table{"a request that stays raised after EOI is taken again",
              {W(0x21, 0xA8), Raise(4), Ack(0x0C), Ready(false), W(0x20, kReadIsr), R(0x20, 0x10),
               W(0x20, kEoi), R(0x20, 0x00), Ready(true), Ack(0x0C), Lower(4), W(0x20, kEoi),
               Ready(false), Ack(-1)}},
        Table{"priorities, nesting and the two kinds of EOI",
              {W(0x21, 0x00), Raise(5), Raise(3), Ack(0x0B), Ready(false),  // 5 waits behind 3
               Raise(1), Ready(true), Ack(0x09), W(0x20, kReadIsr), R(0x20, 0x0A), Lower(1),
               W(0x20, kEoi), R(0x20, 0x08),  // non-specific: the highest in service
               Ready(false), W(0x20, 0x63), R(0x20, 0x00), Lower(3), Ready(true),
               Ack(0x0D), W(0x20, kReadIrr), R(0x20, 0x20)}},
        Table{"the slave on the master's IRQ 2",
              {Raise(9), Ready(false), W(0xA1, 0xFD), Ready(true), W(0x20, kReadIrr), R(0x20, 0x04),
               Ack(0x71), W(0xA0, kReadIsr), R(0xA0, 0x02), W(0x20, kReadIsr), R(0x20, 0x04),
               Lower(9), W(0xA0, kEoi), W(0x20, kEoi), R(0x20, 0x00), Raise(8), W(0xA1, 0xFC),
               W(0x21, 0xBC), Ready(false),  // the cascade masked
               W(0x21, 0xB8), Ack(0x70)}},
        Table{"initialisation words: new vector base, masks cleared",
              {W(0x20, 0x11), W(0x21, 0x50), W(0x21, 0x04), W(0x21, 0x01), R(0x21, 0x00),
               Raise(0), Ack(0x50), W(0x20, kEoi), Lower(0), Raise(7), Ack(0x57)}}),
    [](const ::testing::TestParamInfo<Table>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so blanks and punctuation are
      // replaced. The cast matters because isalnum is undefined for negative char values.
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
