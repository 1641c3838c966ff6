// DOS files through the DOS handle services (INT 21h 3Ch to 42h, 5Bh): the
// error numbers are DOS's own. Text is read by the rules of
// pc/core/dos_text.cpp from the buffer filled here. Every write of a text
// file goes to the file's end (a seek to the end, then one write), so text
// appended by several nodes sharing the file never overwrites other text.
// Where DOS can lock a file's regions (SHARE, a network redirector), the
// seek and the write are one step for the nodes: each holds the file's
// append lock from the seek through the write.
#include <cstdint>
#include <cstring>

#include "pc/core/dos_text.h"
#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr int kMaxLine = 255;
constexpr uint16_t kAppendCutWindow = 128;
constexpr int DosInvalidAccessCode = 12;
constexpr int DosDiskReadError = 100;
constexpr int DosFileNotOpenForOutput = 105;
constexpr int DosInvalidParameter = 87;

constexpr uint8_t AccessRead = 0;
constexpr uint8_t AccessReadWrite = 2;

bool IsOpen(const DosFile& file) { return file.kind != DosFileKind::Closed && file.handle >= 0; }

uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// A DOS call whose DS:DX (and ES) are the program's.
int Call(Registers& r) {
  r.ds = dos::OwnSegment();
  r.es = dos::OwnSegment();
  return dos::DosCall(r);
}

void ResetState(DosFile& file) {
  file.handle = -1;
  file.kind = DosFileKind::Closed;
  file.inputError = 0;
  file.endOfText = false;
  file.bufferFill = 0;
  file.bufferPosition = 0;
}

int CloseHandle(int handle) {
  Registers r{};
  r.ax = RegPair(0x3E, 0);
  r.bx = static_cast<uint16_t>(handle);
  return Call(r);
}

// Opens (function 3Dh with an access mode) or creates (3Ch, 5Bh) the file's
// name; the handle goes into the file.
int OpenName(DosFile& file, uint8_t function, uint8_t access, DosFileKind kind) {
  if (IsOpen(file)) CloseFile(file);
  ResetState(file);
  if (file.name[0] == '\0') return DosFileNotFound;
  Registers r{};
  r.ax = RegPair(function, access);
  r.cx = 0;  // attributes of a created file: none
  r.dx = Near(file.name);
  const int error = Call(r);
  if (error != 0) return error;
  file.handle = r.ax;
  file.kind = kind;
  return 0;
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

int WriteAtEnd(DosFile& file, const void* data, uint16_t count) {
  if (!IsOpen(file)) return DosFileNotOpen;
  if (file.kind != DosFileKind::TextWrite) return DosFileNotOpenForOutput;
  if (count == 0) return 0;
  const bool locked = TakeAppendLock(file);
  uint32_t end;
  int error = Seek(file, 2, 0, end);
  uint16_t written = 0;
  if (error == 0) error = WriteBytes(file, data, count, &written);
  // A write cut short is taken back (the file cut where it ended before),
  // unless another node has appended behind it meanwhile.
  uint32_t size;
  if (error != 0 && written > 0 && Seek(file, 2, 0, size) == 0 && size == end + written &&
      Seek(file, 0, static_cast<int32_t>(end), size) == 0) {
    WriteBytes(file, data, 0);
  }
  if (locked) AppendLock(file, 1);
  return error;
}

// Cuts the file at the first Ctrl-Z in its last 128 bytes.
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

}  // namespace

namespace pc {

int FillTextBuffer(DosFile& file) {
  uint16_t got = 0;
  const int error = ReadBytes(file, file.buffer, sizeof file.buffer, got);
  return error != 0 ? -error : got;
}

}  // namespace pc

void AssignFile(DosFile& file, const char* name) {
  ResetState(file);
  file.recordSize = 128;
  file.lineFeedEndsLine = false;
  int length = 0;
  while (length < kMaxLine && name[length] != '\0') ++length;
  memcpy(file.name, name, static_cast<size_t>(length));
  file.name[length] = '\0';
}

int ResetText(DosFile& file) {
  const int error = OpenName(file, 0x3D, AccessRead, DosFileKind::TextRead);
  if (error == 0) pc::PeekText(file);  // an empty file is at its end at once
  return error;
}

// Create (or empty) the file: DOS refuses a read-only one with 5.
int RewriteText(DosFile& file) { return OpenName(file, 0x3C, 0, DosFileKind::TextWrite); }

int CreateNewText(DosFile& file) { return OpenName(file, 0x5B, 0, DosFileKind::TextWrite); }

int AppendText(DosFile& file) {
  int error = OpenName(file, 0x3D, AccessReadWrite, DosFileKind::TextWrite);
  if (error != 0) return error;
  error = CutAtEndOfTextMark(file);
  if (error != 0) {
    CloseHandle(file.handle);
    ResetState(file);
  }
  return error;
}

int WriteText(DosFile& file, const char* text, int length) {
  return WriteAtEnd(file, text, length > 0 ? static_cast<uint16_t>(length) : 0);
}

int WriteTextLine(DosFile& file, const char* text, int length) {
  char line[kMaxLine + 3];
  if (length < 0) length = 0;
  if (length > kMaxLine) {
    // A longer line goes out in two writes: the text, then its line end.
    const int error = WriteAtEnd(file, text, static_cast<uint16_t>(length));
    return error != 0 ? error : WriteAtEnd(file, "\r\n", 2);
  }
  memcpy(line, text, static_cast<size_t>(length));
  line[length] = '\r';
  line[length + 1] = '\n';
  return WriteAtEnd(file, line, static_cast<uint16_t>(length + 2));
}

int ResetRecord(DosFile& file, uint16_t recordSize, uint8_t accessMode) {
  if ((accessMode & 0x07) > 2) return DosInvalidAccessCode;
  if (recordSize == 0) return DosInvalidParameter;
  const int error = OpenName(file, 0x3D, accessMode, DosFileKind::Record);
  if (error == 0) file.recordSize = recordSize;
  return error;
}

int SeekRecord(DosFile& file, int32_t record) {
  if (!IsOpen(file) || file.kind != DosFileKind::Record) return DosFileNotOpen;
  if (record < 0) {
    file.endOfText = true;
    return 0;
  }
  uint32_t at;
  const int error = Seek(file, 0, static_cast<int32_t>(static_cast<uint32_t>(record) * file.recordSize), at);
  if (error != 0) return error;
  file.endOfText = false;
  return 0;
}

int ReadRecord(DosFile& file, void* record) {
  if (!IsOpen(file) || file.kind != DosFileKind::Record) return DosFileNotOpen;
  if (file.endOfText) return DosDiskReadError;
  uint16_t got = 0;
  const int error = ReadBytes(file, record, file.recordSize, got);
  if (error != 0) return error;
  return got < file.recordSize ? DosDiskReadError : 0;
}

int CloseFile(DosFile& file) {
  if (!IsOpen(file)) return DosFileNotOpen;
  const int error = CloseHandle(file.handle);
  const int pendingInput = file.inputError;
  ResetState(file);
  file.inputError = pendingInput;  // still there for TextIoResult
  return error;
}

bool FileCanOpenReadWrite(const char* name) {
  if (name[0] == '\0') return false;
  DosFile probe;
  AssignFile(probe, name);
  if (ResetRecord(probe, 128, AccessReadWrite) != 0) return false;
  return CloseFile(probe) == 0;
}

// DOS gives only the error number.
int FileErrorDetail(char*, int) { return 0; }
