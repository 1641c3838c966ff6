// Multitasker detection at start and giving idle time away while the door
// waits: DESQview, Windows in enhanced mode and the two kinds of OS/2
// virtual DOS machine, each tested and released through its own software
// interrupts.
#include "door/serial/multitasker.h"

#include "pc/pc.h"

uint16_t MultitaskerKind = 0;

namespace {

constexpr uint8_t DosInterrupt = 0x21;
constexpr uint8_t SystemInterrupt = 0x15;
constexpr uint8_t MultiplexInterrupt = 0x2F;

bool NoMultitasker() { return false; }

// The set-date service with an impossible date; DESQview answers it, DOS
// refuses it with AL = FFh.
bool DesqviewPresent() {
  Registers r{};
  r.ax = 0x2B01;
  r.cx = 0x4445;  // "DE"
  r.dx = 0x5351;  // "SQ"
  Intr(DosInterrupt, r);
  return RegLow(r.ax) != 0xFF;
}

bool WindowsPresent() {
  Registers r{};
  r.ax = 0x1600;
  Intr(MultiplexInterrupt, r);
  uint8_t al = RegLow(r.ax);
  return al >= 3 && al != 0x80 && al != 0xFF;
}

void DosVersion(uint8_t& major, uint8_t& minor) {
  Registers r{};
  r.ax = 0x3000;
  Intr(DosInterrupt, r);
  major = RegLow(r.ax);
  minor = RegHigh(r.ax);
}

bool Os2BelowTen() {
  uint8_t major, minor;
  DosVersion(major, minor);
  return major >= 20 && minor < 10;
}

bool Os2TenAndAbove() {
  uint8_t major, minor;
  DosVersion(major, minor);
  return major >= 20 && minor >= 10;
}

void NoRelease() {}

void DesqviewRelease() {
  Registers r{};
  r.ax = 0x101A;  // switch to DESQview's stack
  Intr(SystemInterrupt, r);
  r = Registers{};
  r.ax = 0x1000;  // give up the processor
  Intr(SystemInterrupt, r);
  r = Registers{};
  r.ax = 0x1025;  // back to the program's stack
  Intr(SystemInterrupt, r);
}

// Release the current virtual machine's time slice.
void VirtualMachineRelease() {
  Registers r{};
  r.ax = 0x1680;
  Intr(MultiplexInterrupt, r);
}

void HaltRelease() { HaltIdleSignature(); }

}  // namespace

const MultitaskerTest MultitaskerTests[5] = {
    NoMultitasker, DesqviewPresent, WindowsPresent, Os2BelowTen, Os2TenAndAbove,
};

const MultitaskerRelease MultitaskerReleases[5] = {
    NoRelease, DesqviewRelease, VirtualMachineRelease, VirtualMachineRelease, HaltRelease,
};

uint16_t DetectMultitasker() {
  for (uint16_t kind = 1; kind <= 4; ++kind) {
    if (MultitaskerTests[kind]()) {
      MultitaskerKind = kind;
      return kind;
    }
  }
  return 0;
}

void ReleaseTimeSlice() { MultitaskerReleases[MultitaskerKind](); }
