// The disk of DOS files through the DOS handle services (INT 21h 3Ch to
// 42h, 5Bh), under the rules of pc/core/dos_file_rules.cpp: the error
// numbers are DOS's own. Text is read by the rules of pc/core/dos_text.cpp
// from the buffer filled here. Every write of a text file goes to the file's
// end (a seek to the end, then the write), so text appended by several nodes
// sharing the file never overwrites other text. Where DOS can lock a file's
// regions (SHARE, a network redirector), the seek and the write are one step
// for the nodes: each holds the file's append lock from the seek through the
// write.
#include <cstdint>
#include <cstring>

#include "pc/core/dos_file_rules.h"
#include "pc/core/dos_text.h"
#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

namespace pc {
namespace {

uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// A DOS call whose DS:DX (and ES) are the program's.
int Call(Registers& r) {
  r.ds = dos::OwnSegment();
  r.es = dos::OwnSegment();
  return dos::DosCall(r);
}

// Moves the file pointer (method 0 from the start, 2 from the end); the new
// position goes into `position`.
int Seek(const DosFile& file, uint8_t method, int32_t offset, uint32_t& position) {
  Registers r{};
  r.ax = RegPair(0x42, method);
  r.bx = static_cast<uint16_t>(file.handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(static_cast<uint32_t>(offset) & 0xFFFF);
  const int error = Call(r);
  position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return error;
}

// Reads up to `count` bytes; the count read goes into `got`.
int ReadBytes(const DosFile& file, void* buffer, uint16_t count, uint16_t& got) {
  Registers r{};
  r.ax = RegPair(0x3F, 0);
  r.bx = static_cast<uint16_t>(file.handle);
  r.cx = count;
  r.dx = Near(buffer);
  const int error = Call(r);
  got = error == 0 ? r.ax : 0;
  return error;
}

// One write; fewer bytes written than asked is a full disk (101). A write of
// nothing cuts the file at the file pointer. The count written goes into
// `written` when that is not null.
int WriteBytes(const DosFile& file, const void* data, uint16_t count, uint16_t* written = nullptr) {
  Registers r{};
  r.ax = RegPair(0x40, 0);
  r.bx = static_cast<uint16_t>(file.handle);
  r.cx = count;
  r.dx = Near(data);
  const int error = Call(r);
  if (written != nullptr) *written = error == 0 ? r.ax : 0;
  if (error != 0) return error;
  return r.ax < count ? DosDiskWriteError : 0;
}

// The append lock: one byte far past any text, locked with DOS's region
// lock (INT 21h 5Ch; AL 0 locks, 1 unlocks). Returns the DOS error code.
constexpr uint32_t kAppendLockOffset = 0x7FFFFFF0;
constexpr int DosSharingViolation = 32;
constexpr int DosLockViolation = 33;
// A node holds the lock only for one write; one that keeps it longer than
// this (about two seconds of BIOS ticks) is not waited for.
constexpr uint16_t kAppendLockWaitTicks = 36;

int AppendLock(const DosFile& file, uint8_t unlock) {
  Registers r{};
  r.ax = RegPair(0x5C, unlock);
  r.bx = static_cast<uint16_t>(file.handle);
  r.cx = static_cast<uint16_t>(kAppendLockOffset >> 16);
  r.dx = static_cast<uint16_t>(kAppendLockOffset & 0xFFFF);
  r.si = 0;
  r.di = 1;
  return Call(r);
}

// True when the lock is held. Where DOS has no region locks (no SHARE
// loaded: error 1) the write goes on without it.
bool TakeAppendLock(const DosFile& file) {
  const uint16_t start = PeekWord(0x0040, 0x006C);
  for (;;) {
    const int error = AppendLock(file, 0);
    if (error == 0) return true;
    if (error != DosLockViolation && error != DosSharingViolation) return false;
    if (static_cast<uint16_t>(PeekWord(0x0040, 0x006C) - start) > kAppendLockWaitTicks) return false;
  }
}

// Writes the pieces at the file's end in one step under the append lock;
// what a failed step wrote is taken back (the file cut where it ended
// before), unless another node has appended behind it meanwhile.
int WriteAtEnd(DosFile& file, const void* data, uint16_t count, const void* more, uint16_t moreCount) {
  const bool locked = TakeAppendLock(file);
  uint32_t end;
  int error = Seek(file, 2, 0, end);
  uint16_t written = 0;
  uint32_t total = 0;
  if (error == 0) {
    error = WriteBytes(file, data, count, &written);
    total = written;
  }
  if (error == 0 && moreCount > 0) {
    error = WriteBytes(file, more, moreCount, &written);
    total += written;
  }
  uint32_t size;
  if (error != 0 && total > 0 && Seek(file, 2, 0, size) == 0 && size == end + total &&
      Seek(file, 0, static_cast<int32_t>(end), size) == 0) {
    WriteBytes(file, data, 0);
  }
  if (locked) AppendLock(file, 1);
  return error;
}

}  // namespace

void ForgetFileFailure() {}

// Opens (function 3Dh with the access mode) or creates (3Ch, which empties a
// file that is there and refuses a read-only one with 5; 5Bh, which refuses
// one that is there with 80) the file's name; the handle goes into the file.
int OpenOnDisk(DosFile& file, DosOpening how, uint8_t access) {
  const uint8_t function = how == DosOpening::Rewrite ? 0x3C : how == DosOpening::CreateNew ? 0x5B : 0x3D;
  Registers r{};
  r.ax = RegPair(function, access);
  r.cx = 0;  // attributes of a created file: none
  r.dx = Near(file.name);
  const int error = Call(r);
  if (error != 0) return error;
  file.handle = r.ax;
  return 0;
}

int CloseOnDisk(DosFile& file) {
  Registers r{};
  r.ax = RegPair(0x3E, 0);
  r.bx = static_cast<uint16_t>(file.handle);
  return Call(r);
}

int CutAtEndOfTextMark(DosFile& file) {
  uint32_t size;
  int error = Seek(file, 2, 0, size);
  if (error != 0) return error;
  const uint32_t start = size > kAppendCutWindow ? size - kAppendCutWindow : 0;
  uint32_t at;
  if ((error = Seek(file, 0, static_cast<int32_t>(start), at)) != 0) return error;
  uint8_t tail[kAppendCutWindow];
  uint16_t have = 0;
  if ((error = ReadBytes(file, tail, static_cast<uint16_t>(size - start), have)) != 0) return error;
  const void* mark = memchr(tail, kCtrlZ, have);
  if (mark == nullptr) return 0;
  const uint32_t cut = start + static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - tail);
  if ((error = Seek(file, 0, static_cast<int32_t>(cut), at)) != 0) return error;
  return WriteBytes(file, tail, 0);
}

int AppendOnDisk(DosFile& file, const char* text, size_t count) {
  return WriteAtEnd(file, text, static_cast<uint16_t>(count), nullptr, 0);
}

// A line of up to 255 characters (every string of the door kit) is put
// together with its CR LF for one write; a longer one goes out as the text
// and its line end in the same locked step, taken back together.
int AppendLineOnDisk(DosFile& file, const char* text, size_t count) {
  if (count > static_cast<size_t>(kMaxTextLine)) return WriteAtEnd(file, text, static_cast<uint16_t>(count), "\r\n", 2);
  char line[kMaxTextLine + 2];
  memcpy(line, text, count);
  line[count] = static_cast<char>(kCr);
  line[count + 1] = static_cast<char>(kLf);
  return WriteAtEnd(file, line, static_cast<uint16_t>(count + 2), nullptr, 0);
}

int SeekOnDisk(DosFile& file, int32_t record) {
  uint32_t at;
  return Seek(file, 0, static_cast<int32_t>(static_cast<uint32_t>(record) * file.recordSize), at);
}

int ReadOnDisk(DosFile& file, void* record) {
  uint16_t got = 0;
  const int error = ReadBytes(file, record, file.recordSize, got);
  if (error != 0) return error;
  return got < file.recordSize ? DosDiskReadError : 0;
}

int FillTextBuffer(DosFile& file) {
  uint16_t got = 0;
  const int error = ReadBytes(file, file.buffer, sizeof file.buffer, got);
  return error != 0 ? -error : got;
}

}  // namespace pc

// DOS gives only the error number.
int FileErrorDetail(char*, int) { return 0; }
