// The start of the .COM program. DOS loads it at offset 100h of its PSP's
// segment with CS = DS = ES = SS and gives it all free memory. The entry
// checks that the whole 64 KB segment is there, puts the stack at its top
// (with the upper half of ESP clear, since the compiler's code addresses the
// stack through ESP), zeroes the zeroed data, gives the memory beyond the
// segment back to DOS (so EXEC has room for the shell) and calls
// pc_dos_start, which runs the static initialisers, sets up the run-time and
// calls ProgramMain.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

extern "C" {
using Initialiser = void (*)();
extern Initialiser __init_array_start[];
extern Initialiser __init_array_end[];
[[noreturn]] void pc_dos_start();
}

asm(R"(
  .section .startup, "ax"
  .globl _start
_start:
  cld
  movw 2, %ax
  movw %cs, %bx
  subw %bx, %ax
  cmpw $0x1000, %ax
  jb 1f
  movl $__stack_top, %esp
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movb $0x4A, %ah
  movw $0x1000, %bx
  int $0x21
  xorl %ebp, %ebp
  calll pc_dos_start
1:
  movb $0x09, %ah
  movw $pc_dos_no_memory, %dx
  int $0x21
  movw $0x4CFF, %ax
  int $0x21
pc_dos_no_memory:
  .ascii "Not enough memory for QUILLORY.COM (it needs 64 KB)\r\n$"
  .text
)");

void pc_dos_start() {
  for (Initialiser* i = __init_array_start; i != __init_array_end; ++i) (*i)();
  dos::StartRunTime();
  dos::StartConsole();
  dos::TakeOverVectors();
  ProgramMain();
  Halt(0);
}
