// Interrupt vectors through DOS (get vector 35h, set vector 25h), and the
// entry stubs that let a vector reach a handler of the program's: the stub
// notes that a handler of the program's ran (for the keyboard's idle),
// saves every register, sets DS and ES to the program's segment, moves to
// the program's own interrupt stack when the interrupt came in on another
// one (inside DOS or the BIOS), calls the handler, restores and returns
// with IRET.
//
// GetIntVec answers with a near routine for every vector: the program's
// handler when the vector holds one of its stubs, else a thunk that stands
// for the far address found there (calling it chains to that handler as an
// interrupt would). SetIntVec with such a thunk puts the far address back.
//
// The run-time takes over Ctrl-Break (1Bh), Ctrl-C (23h) and the critical
// error (24h): the first two note a pending break, which the next console
// operation turns into the end with 255; the third fails the DOS call, so
// the program sees the error number instead of DOS's Abort/Retry/Fail.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

namespace {

constexpr int kHandlerSlots = 4;
constexpr int kForeignSlots = 8;

}  // namespace

extern "C" {
volatile uint8_t pc_dos_break_pending = 0;
volatile uint8_t pc_dos_handler_ran = 0;
// The handler each entry stub calls.
InterruptHandler pc_dos_stub_handlers[kHandlerSlots];
// The far addresses the foreign thunks stand for (offset, segment).
uint16_t pc_dos_foreign[kForeignSlots][2];
uint8_t pc_dos_interrupt_stack[512];
void pc_dos_stub0();
void pc_dos_stub1();
void pc_dos_stub2();
void pc_dos_stub3();
void pc_dos_foreign0();
void pc_dos_foreign1();
void pc_dos_foreign2();
void pc_dos_foreign3();
void pc_dos_foreign4();
void pc_dos_foreign5();
void pc_dos_foreign6();
void pc_dos_foreign7();
void pc_dos_break_handler();
void pc_dos_critical_error_handler();
}

asm(R"(
  .text
pc_dos_stub0: pushw $0
  jmp pc_dos_stub_common
pc_dos_stub1: pushw $4
  jmp pc_dos_stub_common
pc_dos_stub2: pushw $8
  jmp pc_dos_stub_common
pc_dos_stub3: pushw $12
  jmp pc_dos_stub_common
pc_dos_stub_common:
  movb $1, %cs:pc_dos_handler_ran
  pushal
  pushw %ds
  pushw %es
  movw %sp, %bp
  movw 36(%bp), %si
  movw %cs, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ss, %dx
  movl %esp, %ecx
  cmpw %ax, %dx
  je 1f
  movw %ax, %ss
  movl $pc_dos_interrupt_stack+512, %esp
1:
  movzwl %sp, %esp
  pushw %dx
  pushl %ecx
  cld
  movzwl %si, %esi
  calll *pc_dos_stub_handlers(%esi)
  popl %ecx
  popw %dx
  movw %dx, %ss
  movl %ecx, %esp
  popw %es
  popw %ds
  popal
  addw $2, %sp
  iretw

pc_dos_foreign0: pushw $0
  jmp pc_dos_foreign_common
pc_dos_foreign1: pushw $4
  jmp pc_dos_foreign_common
pc_dos_foreign2: pushw $8
  jmp pc_dos_foreign_common
pc_dos_foreign3: pushw $12
  jmp pc_dos_foreign_common
pc_dos_foreign4: pushw $16
  jmp pc_dos_foreign_common
pc_dos_foreign5: pushw $20
  jmp pc_dos_foreign_common
pc_dos_foreign6: pushw $24
  jmp pc_dos_foreign_common
pc_dos_foreign7: pushw $28
  jmp pc_dos_foreign_common
pc_dos_foreign_common:
  pushal
  movw %sp, %bp
  movw 32(%bp), %si
  pushfw
  lcallw *pc_dos_foreign(%si)
  popal
  addw $2, %sp
  retl

pc_dos_break_handler:
  movb $1, %cs:pc_dos_break_pending
  iretw

pc_dos_critical_error_handler:
  movb $3, %al
  iretw
)");

namespace {

using Stub = void (*)();
const Stub Stubs[kHandlerSlots] = {pc_dos_stub0, pc_dos_stub1, pc_dos_stub2, pc_dos_stub3};
const Stub ForeignThunks[kForeignSlots] = {pc_dos_foreign0, pc_dos_foreign1, pc_dos_foreign2, pc_dos_foreign3,
                                          pc_dos_foreign4, pc_dos_foreign5, pc_dos_foreign6, pc_dos_foreign7};

constexpr uint8_t kRunTimeVectors[] = {0x1B, 0x23, 0x24};
constexpr int kRunTimeVectorCount = sizeof kRunTimeVectors;
uint16_t savedVectors[kRunTimeVectorCount][2];
bool vectorsTaken = false;

uint16_t NearAddress(Stub routine) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(routine)); }

void ReadVector(uint8_t vector, uint16_t& offset, uint16_t& segment) {
  Registers r{};
  r.ax = RegPair(0x35, vector);
  dos::DosCall(r);
  offset = r.bx;
  segment = r.es;
}

void WriteVector(uint8_t vector, uint16_t offset, uint16_t segment) {
  Registers r{};
  r.ax = RegPair(0x25, vector);
  r.dx = offset;
  r.ds = segment;
  r.es = dos::OwnSegment();
  dos::DosCall(r);
}

// The near thunk for a far address: the one already standing for it, else
// a free one; nullptr when all are taken.
InterruptHandler ForeignThunkFor(uint16_t offset, uint16_t segment) {
  int free = -1;
  for (int i = 0; i < kForeignSlots; ++i) {
    if (pc_dos_foreign[i][0] == offset && pc_dos_foreign[i][1] == segment) return ForeignThunks[i];
    if (free < 0 && pc_dos_foreign[i][0] == 0 && pc_dos_foreign[i][1] == 0) free = i;
  }
  if (free < 0) return nullptr;
  pc_dos_foreign[free][0] = offset;
  pc_dos_foreign[free][1] = segment;
  return ForeignThunks[free];
}

}  // namespace

InterruptHandler GetIntVec(uint8_t vector) {
  uint16_t offset, segment;
  ReadVector(vector, offset, segment);
  if (segment == dos::OwnSegment()) {
    for (int i = 0; i < kHandlerSlots; ++i) {
      if (offset == NearAddress(Stubs[i])) return pc_dos_stub_handlers[i];
    }
  }
  return ForeignThunkFor(offset, segment);
}

void SetIntVec(uint8_t vector, InterruptHandler handler) {
  for (int i = 0; i < kForeignSlots; ++i) {
    if (handler == ForeignThunks[i]) {
      WriteVector(vector, pc_dos_foreign[i][0], pc_dos_foreign[i][1]);
      return;
    }
  }
  if (handler == nullptr) return;
  // The stub already bound to this handler, else a free one. A stub stays
  // bound: another vector may still point at it.
  int slot = -1;
  for (int i = 0; i < kHandlerSlots && slot < 0; ++i) {
    if (pc_dos_stub_handlers[i] == handler) slot = i;
  }
  for (int i = 0; i < kHandlerSlots && slot < 0; ++i) {
    if (pc_dos_stub_handlers[i] == nullptr) slot = i;
  }
  if (slot < 0) return;
  pc_dos_stub_handlers[slot] = handler;
  WriteVector(vector, NearAddress(Stubs[slot]), dos::OwnSegment());
}

void SwapVectors() {
  if (!vectorsTaken) return;
  for (int i = 0; i < kRunTimeVectorCount; ++i) {
    uint16_t offset, segment;
    ReadVector(kRunTimeVectors[i], offset, segment);
    WriteVector(kRunTimeVectors[i], savedVectors[i][0], savedVectors[i][1]);
    savedVectors[i][0] = offset;
    savedVectors[i][1] = segment;
  }
}

namespace dos {

void TakeOverVectors() {
  for (int i = 0; i < kRunTimeVectorCount; ++i) {
    ReadVector(kRunTimeVectors[i], savedVectors[i][0], savedVectors[i][1]);
  }
  WriteVector(0x1B, NearAddress(pc_dos_break_handler), OwnSegment());
  WriteVector(0x23, NearAddress(pc_dos_break_handler), OwnSegment());
  WriteVector(0x24, NearAddress(pc_dos_critical_error_handler), OwnSegment());
  vectorsTaken = true;
}

void RestoreSavedVectors() {
  if (!vectorsTaken) return;
  for (int i = 0; i < kRunTimeVectorCount; ++i) {
    WriteVector(kRunTimeVectors[i], savedVectors[i][0], savedVectors[i][1]);
  }
  vectorsTaken = false;
}

void CheckBreak() {
  // Once the end has begun, a break does not start another.
  if (pc_dos_break_pending != 0 && !Ending()) {
    pc_dos_break_pending = 0;
    Halt(255);
  }
}

}  // namespace dos
