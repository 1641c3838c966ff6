// INT n with registers, as the door kit's Intr and the rest of pc/dos call
// the BIOS and DOS. The INT instruction's number is patched in before the
// call (the program's code is its own, writable memory); the jump after the
// patch starts the fetch of the new byte. SS:ESP are kept in memory across
// the call, so a service that leaves another stack (DOS 2's EXEC, the
// DESQview stack calls) returns to the program's own.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

extern "C" {
// The Registers record the call works on; one call at a time (never from an
// interrupt handler).
Registers* pc_dos_call_registers;
uint8_t pc_dos_call_vector;
uint32_t pc_dos_call_esp;
uint16_t pc_dos_call_ss;
void pc_dos_interrupt();
}

asm(R"(
  .text
  .globl pc_dos_interrupt
pc_dos_interrupt:
  pushal
  pushw %ds
  pushw %es
  movb pc_dos_call_vector, %al
  movb %al, pc_dos_interrupt_number+1
  jmp 1f
1:
  movl %esp, pc_dos_call_esp
  movw %ss, pc_dos_call_ss
  movw pc_dos_call_registers, %bx
  movw 0(%bx), %ax
  movw 4(%bx), %cx
  movw 6(%bx), %dx
  movw 8(%bx), %si
  movw 10(%bx), %di
  movw 14(%bx), %es
  pushw 12(%bx)
  movw 2(%bx), %bx
  popw %ds
pc_dos_interrupt_number:
  int $0
  movw %cs:pc_dos_call_ss, %ss
  movl %cs:pc_dos_call_esp, %esp
  pushfw
  pushw %ds
  pushw %bx
  pushw %cs
  popw %ds
  movw pc_dos_call_registers, %bx
  movw %ax, 0(%bx)
  popw 2(%bx)
  movw %cx, 4(%bx)
  movw %dx, 6(%bx)
  movw %si, 8(%bx)
  movw %di, 10(%bx)
  popw 12(%bx)
  movw %es, 14(%bx)
  popw 16(%bx)
  popw %es
  popw %ds
  popal
  retl
)");

namespace dos {

uint16_t OwnSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

void Interrupt(uint8_t vector, Registers& registers) {
  pc_dos_call_registers = &registers;
  pc_dos_call_vector = vector;
  pc_dos_interrupt();
}

int DosCall(Registers& registers) {
  Interrupt(0x21, registers);
  return (registers.flags & kCarryFlag) != 0 ? registers.ax : 0;
}

uint8_t FarByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)) : "memory");
  return value;
}

uint16_t FarWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%k2), %0" : "=r"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)) : "memory");
  return value;
}

void SetFarByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%k1)" : : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value) : "memory");
}

void SetFarWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%k1)" : : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value) : "memory");
}

bool InterruptsEnabled() {
  uint32_t flags;
  asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
  return (flags & kInterruptFlag) != 0;
}

void WaitForInterrupt() { asm volatile("sti\n\thlt" ::: "memory"); }

// The look at the flag and the HLT run with interrupts disabled, and STI
// holds interrupts off for one more instruction: an interrupt that comes
// after the look is taken inside the HLT and ends it.
bool HaltUnlessHandlerRan() {
  uint8_t ran;
  asm volatile(
      "cli\n\t"
      "movb pc_dos_handler_ran, %0\n\t"
      "movb $0, pc_dos_handler_ran\n\t"
      "testb %0, %0\n\t"
      "jnz 1f\n\t"
      "sti\n\t"
      "hlt\n\t"
      "jmp 2f\n"
      "1:\n\t"
      "sti\n"
      "2:"
      : "=&q"(ran)
      :
      : "memory", "cc");
  return ran == 0;
}

}  // namespace dos
