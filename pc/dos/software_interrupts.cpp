// The door kit's software interrupts, as real INT instructions, and the
// idle call of an OS/2 virtual DOS machine.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

void Intr(uint8_t vector, Registers& registers) {
  // A register record of the door kit's names no data segment: the services
  // it calls take none, and DS and ES stay valid selectors of the program.
  if (registers.ds == 0) registers.ds = dos::OwnSegment();
  if (registers.es == 0) registers.es = dos::OwnSegment();
  dos::Interrupt(vector, registers);
}

// DX := 0, AX := 1, STI, HLT, then the bytes 35h CAh that OS/2 looks for
// after the HLT and steps over. Elsewhere the CPU runs them as the start of
// XOR AX, imm16, whose second byte is the NOP that follows; AX is not
// needed afterwards.
void HaltIdleSignature() {
  asm volatile(
      "pushw %%dx\n\t"
      "movw $0, %%dx\n\t"
      "movw $1, %%ax\n\t"
      "sti\n\t"
      "hlt\n\t"
      ".byte 0x35, 0xCA, 0x90\n\t"
      "popw %%dx"
      :
      :
      : "eax", "memory", "cc");
}
