// Real memory as the door reaches it: the text video memory at B800h (and
// B000h for a monochrome start) and the BIOS data area at 0040h. Other
// addresses read 0 and ignore writes.
#include <cstring>

#include "pc/core/host.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

namespace pc {
namespace {

constexpr uint32_t kColourVideoBase = 0xB8000;
constexpr uint32_t kMonoVideoBase = 0xB0000;
constexpr uint32_t kBiosDataBase = 0x400;
constexpr uint32_t kBiosDataSize = 0x100;

// Offsets in the BIOS data area.
constexpr uint32_t kVideoModeOffset = 0x49;
constexpr uint32_t kColumnsOffset = 0x4A;
constexpr uint32_t kCrtBaseOffset = 0x63;
constexpr uint32_t kCgaModeControlOffset = 0x65;
constexpr uint32_t kTickCountOffset = 0x6C;  // 4 bytes, live
constexpr uint32_t kRowsOffset = 0x84;

// Mode-control value of a colour text screen: 80 columns, video on, blink.
constexpr uint8_t kCgaModeControlColourText = 0x29;

uint8_t biosData[kBiosDataSize];

uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

// The video cell byte at a linear address, or nullptr.
uint8_t* VideoByte(uint32_t address) {
  for (uint32_t base : {kColourVideoBase, kMonoVideoBase}) {
    if (address >= base && address < base + kVideoBytes) return MutableVideoCells() + (address - base);
  }
  return nullptr;
}

// Reads a byte. The tick count is taken once per block read (`ticks`, -1
// until taken), so the bytes of one count never come from two readings.
uint8_t Read(uint32_t address, int64_t& ticks) {
  if (uint8_t* cell = VideoByte(address)) return *cell;
  if (address >= kBiosDataBase && address < kBiosDataBase + kBiosDataSize) {
    const uint32_t offset = address - kBiosDataBase;
    if (offset >= kTickCountOffset && offset < kTickCountOffset + 4) {
      if (ticks < 0) ticks = BiosTicks();
      return static_cast<uint8_t>(ticks >> (8 * (offset - kTickCountOffset)));
    }
    return biosData[offset];
  }
  return 0;
}

// Writes a byte; true when it changed the screen.
bool Write(uint32_t address, uint8_t value) {
  if (uint8_t* cell = VideoByte(address)) {
    *cell = value;
    return true;
  }
  if (address >= kBiosDataBase && address < kBiosDataBase + kBiosDataSize) {
    const uint32_t offset = address - kBiosDataBase;
    // The tick count follows the host clock; a write does not set it.
    if (offset < kTickCountOffset || offset >= kTickCountOffset + 4) biosData[offset] = value;
  }
  return false;
}

}  // namespace

void ResetBiosData() {
  std::memset(biosData, 0, sizeof biosData);
  biosData[kVideoModeOffset] = StartVideoMode();
  biosData[kColumnsOffset] = kScreenColumns;
  biosData[kCrtBaseOffset] = 0xD4;
  biosData[kCrtBaseOffset + 1] = 0x03;
  biosData[kCgaModeControlOffset] = kCgaModeControlColourText;
  biosData[kRowsOffset] = kScreenRows - 1;
}

}  // namespace pc

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  int64_t ticks = -1;
  return pc::Read(pc::Linear(segment, offset), ticks);
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  // The tick count's low word is read for every character sent: straight
  // from the clock, without the byte-by-byte walk.
  const uint32_t address = pc::Linear(segment, offset);
  constexpr uint32_t kTickAddress = pc::kBiosDataBase + pc::kTickCountOffset;
  if (address == kTickAddress && offset != 0xFFFF) return static_cast<uint16_t>(pc::BiosTicks());
  uint8_t bytes[2];
  MemoryRead(segment, offset, bytes, 2);
  return RegPair(bytes[1], bytes[0]);
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  if (pc::Write(pc::Linear(segment, offset), value)) pc::CurrentHost().Present();
}

void MemoryRead(uint16_t segment, uint16_t offset, void* buffer, uint16_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t ticks = -1;
  for (uint16_t i = 0; i < count; ++i) {
    bytes[i] = pc::Read(pc::Linear(segment, static_cast<uint16_t>(offset + i)), ticks);
  }
}

void MemoryWrite(uint16_t segment, uint16_t offset, const void* buffer, uint16_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  bool screenChanged = false;
  for (uint16_t i = 0; i < count; ++i) {
    screenChanged |= pc::Write(pc::Linear(segment, static_cast<uint16_t>(offset + i)), bytes[i]);
  }
  if (screenChanged) pc::CurrentHost().Present();
}
