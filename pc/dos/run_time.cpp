// The DOS run-time: the command line from the PSP's command tail, the
// environment from the PSP's environment segment, the current drive and
// directory, and running a program through EXEC (the program's memory was
// shrunk to its 64 KB at start, so the rest is free for the child).
#include <cstdint>
#include <cstring>

#include "pc/core/dos_file_rules.h"
#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t kEnvironmentSegmentOffset = 0x2C;
constexpr uint16_t kCommandTailOffset = 0x80;
constexpr uint16_t kFcb1Offset = 0x5C;
constexpr uint16_t kFcb2Offset = 0x6C;

// The command tail copied at start (the PSP's copy is also DOS's transfer
// area, which file services may overwrite).
char commandTail[128];
int commandTailLength = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The argument `index` (1-based) of the command tail: its start and length;
// false when there are fewer.
bool FindArgument(int index, int& start, int& length) {
  int position = 0;
  for (int n = 1;; ++n) {
    while (position < commandTailLength && IsBlank(commandTail[position])) ++position;
    if (position >= commandTailLength) return false;
    start = position;
    while (position < commandTailLength && !IsBlank(commandTail[position])) ++position;
    length = position - start;
    if (n == index) return true;
  }
}

uint16_t EnvironmentSegment() { return dos::FarWord(dos::PspSegment(), kEnvironmentSegmentOffset); }

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies into a caller's buffer of `capacity`; NUL-terminated when there is
// room. Returns the length copied.
int CopyOut(const char* text, int length, char* buffer, int capacity) {
  if (capacity <= 0 || buffer == nullptr) return 0;
  if (length > capacity) length = capacity;
  memcpy(buffer, text, static_cast<size_t>(length));
  if (length < capacity) buffer[length] = '\0';
  return length;
}

// The program's own path, after the environment (DOS 3 and later).
int ProgramPath(char* text, int capacity) {
  const uint16_t segment = EnvironmentSegment();
  uint16_t offset = 0;
  while (dos::FarByte(segment, offset) != 0 || dos::FarByte(segment, static_cast<uint16_t>(offset + 1)) != 0) {
    ++offset;
  }
  offset = static_cast<uint16_t>(offset + 2);
  if (dos::FarWord(segment, offset) == 0) return CopyOut("", 0, text, capacity);
  offset = static_cast<uint16_t>(offset + 2);
  char path[80];
  int length = 0;
  while (length < static_cast<int>(sizeof path) && dos::FarByte(segment, offset) != 0) {
    path[length++] = static_cast<char>(dos::FarByte(segment, offset++));
  }
  return CopyOut(path, length, text, capacity);
}

}  // namespace

namespace dos {

void StartRunTime() {
  const uint8_t length = FarByte(PspSegment(), kCommandTailOffset);
  commandTailLength = length < 127 ? length : 127;
  for (int i = 0; i < commandTailLength; ++i) {
    commandTail[i] = static_cast<char>(FarByte(PspSegment(), static_cast<uint16_t>(kCommandTailOffset + 1 + i)));
  }
}

}  // namespace dos

int ParamCount() {
  int count = 0;
  int start, length;
  while (FindArgument(count + 1, start, length)) ++count;
  return count;
}

int ParamStr(int index, char* text, int capacity) {
  if (index == 0) return ProgramPath(text, capacity);
  int start, length;
  if (index < 0 || !FindArgument(index, start, length)) return CopyOut("", 0, text, capacity);
  return CopyOut(commandTail + start, length, text, capacity);
}

// NAME=VALUE strings, each ending in NUL, the last one followed by another
// NUL. Names compare without regard to case (DOS's SET stores them in
// capitals).
bool GetEnv(const char* name, char* value, int capacity, int* length) {
  int copied = CopyOut("", 0, value, capacity);
  bool found = false;
  if (name != nullptr && *name != '\0') {
    const uint16_t segment = EnvironmentSegment();
    uint16_t offset = 0;
    while (!found && dos::FarByte(segment, offset) != 0) {
      int i = 0;
      while (name[i] != '\0' && UpperCase(static_cast<char>(dos::FarByte(segment, static_cast<uint16_t>(offset + i)))) ==
                                    UpperCase(name[i])) {
        ++i;
      }
      uint16_t at = static_cast<uint16_t>(offset + i);
      if (name[i] == '\0' && dos::FarByte(segment, at) == '=') {
        found = true;
        ++at;
        char text[256];
        int n = 0;
        while (n < static_cast<int>(sizeof text) && dos::FarByte(segment, at) != 0) {
          text[n++] = static_cast<char>(dos::FarByte(segment, at++));
        }
        copied = CopyOut(text, n, value, capacity);
      }
      while (dos::FarByte(segment, offset) != 0) ++offset;
      ++offset;
    }
  }
  if (length) *length = copied;
  return found;
}

int GetDir(uint8_t drive, char* path, int capacity, int* length) {
  *length = 0;
  uint8_t letter;
  if (drive == 0) {
    Registers r{};
    r.ax = RegPair(0x19, 0);
    dos::DosCall(r);
    letter = static_cast<uint8_t>('A' + RegLow(r.ax));
  } else {
    letter = static_cast<uint8_t>('A' + drive - 1);
  }
  char text[3 + 64];
  text[0] = static_cast<char>(letter);
  text[1] = ':';
  text[2] = '\\';
  Registers r{};
  r.ax = RegPair(0x47, 0);
  r.dx = drive;
  r.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text + 3));
  r.ds = dos::OwnSegment();
  r.es = dos::OwnSegment();
  const int error = dos::DosCall(r);
  if (error != 0) return error == pc::DosInvalidDrive ? pc::DosInvalidDrive : DosPathNotFound;
  text[sizeof text - 1] = '\0';
  const int n = static_cast<int>(strlen(text));
  if (n > capacity) return DosPathNotFound;
  memcpy(path, text, static_cast<size_t>(n));
  *length = n;
  return 0;
}

int ChDir(const char* path) {
  if (path[0] == '\0') return DosPathNotFound;
  Registers r{};
  r.ax = RegPair(0x3B, 0);
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path));
  r.ds = dos::OwnSegment();
  r.es = dos::OwnSegment();
  const int error = dos::DosCall(r);
  if (error != 0) return error;
  const char letter = UpperCase(path[0]);
  if (letter >= 'A' && letter <= 'Z' && path[1] == ':') {
    r = Registers{};
    r.ax = RegPair(0x0E, 0);
    r.dx = static_cast<uint16_t>(letter - 'A');
    dos::DosCall(r);
  }
  return 0;
}

int Exec(const char* program, const char* tail) {
  dos::CheckBreak();
  if (program == nullptr) program = "";
  if (tail == nullptr) tail = "";
  char name[128];
  int n = static_cast<int>(strlen(program));
  if (n >= static_cast<int>(sizeof name)) return DosPathNotFound;
  memcpy(name, program, static_cast<size_t>(n) + 1);
  // The command tail: its length, the text, CR.
  char commandLine[128];
  int t = static_cast<int>(strlen(tail));
  if (t > 126) t = 126;
  commandLine[0] = static_cast<char>(t);
  memcpy(commandLine + 1, tail, static_cast<size_t>(t));
  commandLine[t + 1] = '\r';
  const uint16_t segment = dos::OwnSegment();
  // Environment (0: a copy of the program's), command tail, two FCBs.
  uint16_t parameters[7] = {0,
                            static_cast<uint16_t>(reinterpret_cast<uintptr_t>(commandLine)),
                            segment,
                            kFcb1Offset,
                            segment,
                            kFcb2Offset,
                            segment};
  Registers r{};
  r.ax = 0x4B00;
  r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  r.bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(parameters));
  r.ds = segment;
  r.es = segment;
  return dos::DosCall(r);
}
