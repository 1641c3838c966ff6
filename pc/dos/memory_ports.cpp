// Real memory (video memory, the BIOS data area with its live tick count),
// the I/O ports as IN and OUT, and the interrupt flag as CLI and STI.
#include <cstdint>

#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

uint8_t PeekByte(uint16_t segment, uint16_t offset) { return dos::FarByte(segment, offset); }

uint16_t PeekWord(uint16_t segment, uint16_t offset) { return dos::FarWord(segment, offset); }

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) { dos::SetFarByte(segment, offset, value); }

void MemoryRead(uint16_t segment, uint16_t offset, void* buffer, uint16_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint16_t i = 0; i < count; ++i) bytes[i] = dos::FarByte(segment, static_cast<uint16_t>(offset + i));
}

void MemoryWrite(uint16_t segment, uint16_t offset, const void* buffer, uint16_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (uint16_t i = 0; i < count; ++i) dos::SetFarByte(segment, static_cast<uint16_t>(offset + i), bytes[i]);
}

uint8_t PortIn(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

void PortOut(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory"); }

void DisableInterrupts() { asm volatile("cli" ::: "memory"); }

void EnableInterrupts() { asm volatile("sti" ::: "memory"); }
