// The rules of DOS files that every PC keeps alike, and the disk that each
// PC provides under them. The rules (pc/core/dos_file_rules.cpp, and the
// reading of text in pc/core/dos_text.cpp) are compiled for every PC; the
// disk is the host's (pc/core/dos_files.cpp on Linux, pc/dos/dos_files.cpp
// through INT 21h).
//
// Names: DOS's own numbers (its error codes) are named as the door kit's in
// pc/pc.h, Dos and what the number means; the PC's own constants take k.
#pragma once

#include <cstring>
#include <cstdint>

#include "pc/pc.h"

namespace pc {

// DOS error numbers beyond those the door kit names.
constexpr int DosInvalidAccessCode = 12;
constexpr int DosInvalidDrive = 15;
constexpr int DosInvalidParameter = 87;
constexpr int DosDiskReadError = 100;
constexpr int DosFileNotOpenForInput = 104;
constexpr int DosFileNotOpenForOutput = 105;

// Bytes and sizes of DOS text.
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
// The longest text line kept, and the longest file name.
constexpr int kMaxTextLine = 255;
// The last bytes of a file searched for an end-of-text mark before appending.
constexpr int kAppendCutWindow = 128;

// DOS access modes (the low three bits of an open's access byte).
constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessReadWrite = 2;

inline bool IsOpen(const DosFile& file) { return file.kind != DosFileKind::Closed && file.handle >= 0; }

// The words of the fatal I/O report for a DOS error number.
const char* IoErrorText(int error);

// The disk, as each PC provides it. Each returns 0 or a DOS error number.

// How a file is opened: for reading text (access read); created anew or
// emptied; created only when absent (80 when it is there); for reading and
// writing to append (access read and write); as a record file with the
// given DOS access byte.
enum class DosOpening : uint8_t { ReadText, Rewrite, CreateNew, Append, Record };

// Forgets why the last operation failed: every open starts afresh.
void ForgetFileFailure();
// Opens the closed file's name (not empty); the handle goes into file.handle
// only when the open succeeded.
int OpenOnDisk(DosFile& file, DosOpening how, uint8_t access);
// Gives the open file's handle back.
int CloseOnDisk(DosFile& file);
// Cuts the file opened to append at the first Ctrl-Z in its last
// kAppendCutWindow bytes.
int CutAtEndOfTextMark(DosFile& file);
// Appends the text (not empty) at the file's end as one step that other
// nodes appending to the file never come between: the whole of it, or (a
// full disk, a failure) nothing.
int AppendOnDisk(DosFile& file, const char* text, size_t count);
// The same for the text and CR LF after it, in the same step: a line is
// never left without its line end.
int AppendLineOnDisk(DosFile& file, const char* text, size_t count);
// Moves to the record (not negative) of the record file.
int SeekOnDisk(DosFile& file, int32_t record);
// Reads one whole record; a record the file ends inside is 100.
int ReadOnDisk(DosFile& file, void* record);

}  // namespace pc
