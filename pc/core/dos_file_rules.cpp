// The rules of DOS files, the same on every PC: which operation a file's
// state allows and the DOS error number of each refusal, the name a file is
// bound to, the end of text of an empty file, what an append does first,
// what a close keeps, and the words of the fatal I/O report. The disk under
// them is the PC's (pc/core/dos_file_rules.h).
#include "pc/core/dos_file_rules.h"

#include <cstdint>
#include <cstring>

#include "pc/core/dos_text.h"
#include "pc/pc.h"

namespace pc {
namespace {

void ResetState(DosFile& file) {
  file.handle = -1;
  file.kind = DosFileKind::Closed;
  file.inputError = 0;
  file.endOfText = false;
  file.bufferFill = 0;
  file.bufferPosition = 0;
}

// Closes the file if it is open and opens its name afresh as `kind`.
int Open(DosFile& file, DosOpening how, uint8_t access, DosFileKind kind) {
  if (IsOpen(file)) CloseFile(file);
  ResetState(file);
  ForgetFileFailure();
  if (file.name[0] == '\0') return DosFileNotFound;
  const int error = OpenOnDisk(file, how, access);
  if (error == 0) file.kind = kind;
  return error;
}

// Gives the handle back after a step of an open failed; the step's error
// is the one told.
void Abandon(DosFile& file) {
  CloseOnDisk(file);
  ResetState(file);
}

// 0 when the file is open for writing text.
int WritableText(const DosFile& file) {
  if (!IsOpen(file)) return DosFileNotOpen;
  return file.kind == DosFileKind::TextWrite ? 0 : DosFileNotOpenForOutput;
}

size_t CountOf(int length) { return length > 0 ? static_cast<size_t>(length) : 0; }

bool IsRecordFile(const DosFile& file) { return IsOpen(file) && file.kind == DosFileKind::Record; }

}  // namespace

const char* IoErrorText(int error) {
  switch (error) {
    case DosFileNotFound: return "file not found";
    case DosPathNotFound: return "path not found";
    case DosTooManyOpenFiles: return "too many open files";
    case DosAccessDenied: return "file access denied";
    case DosInvalidHandle: return "invalid file handle";
    case DosDiskWriteError: return "disk write error";
    case DosFileNotOpen: return "file not open";
    case DosInvalidNumber: return "invalid numeric format";
    default: return "I/O error";
  }
}

}  // namespace pc

void AssignFile(DosFile& file, const char* name) {
  pc::ResetState(file);
  file.recordSize = 128;
  file.lineFeedEndsLine = false;
  int length = 0;
  while (length < pc::kMaxTextLine && name[length] != '\0') ++length;
  std::memcpy(file.name, name, static_cast<size_t>(length));
  file.name[length] = '\0';
}

int ResetText(DosFile& file) {
  const int error = pc::Open(file, pc::DosOpening::ReadText, pc::kAccessRead, DosFileKind::TextRead);
  if (error == 0) pc::PeekText(file);  // an empty file is at its end at once
  return error;
}

int RewriteText(DosFile& file) { return pc::Open(file, pc::DosOpening::Rewrite, 0, DosFileKind::TextWrite); }

int CreateNewText(DosFile& file) { return pc::Open(file, pc::DosOpening::CreateNew, 0, DosFileKind::TextWrite); }

int AppendText(DosFile& file) {
  int error = pc::Open(file, pc::DosOpening::Append, pc::kAccessReadWrite, DosFileKind::TextWrite);
  if (error != 0) return error;
  error = pc::CutAtEndOfTextMark(file);
  if (error != 0) pc::Abandon(file);
  return error;
}

int WriteText(DosFile& file, const char* text, int length) {
  const int error = pc::WritableText(file);
  if (error != 0 || length <= 0) return error;
  return pc::AppendOnDisk(file, text, pc::CountOf(length));
}

int WriteTextLine(DosFile& file, const char* text, int length) {
  const int error = pc::WritableText(file);
  return error != 0 ? error : pc::AppendLineOnDisk(file, text, pc::CountOf(length));
}

int ResetRecord(DosFile& file, uint16_t recordSize, uint8_t accessMode) {
  // The low three bits are the access: 0 read, 1 write, 2 both.
  if ((accessMode & 0x07) > 2) return pc::DosInvalidAccessCode;
  if (recordSize == 0) return pc::DosInvalidParameter;
  const int error = pc::Open(file, pc::DosOpening::Record, accessMode, DosFileKind::Record);
  if (error == 0) file.recordSize = recordSize;
  return error;
}

// For a record file, endOfText marks a position before the first record: the
// seek is taken, and the next read fails.
int SeekRecord(DosFile& file, int32_t record) {
  if (!pc::IsRecordFile(file)) return DosFileNotOpen;
  if (record < 0) {
    file.endOfText = true;
    return 0;
  }
  const int error = pc::SeekOnDisk(file, record);
  if (error != 0) return error;
  file.endOfText = false;
  return 0;
}

int ReadRecord(DosFile& file, void* record) {
  if (!pc::IsRecordFile(file)) return DosFileNotOpen;
  if (file.endOfText) return pc::DosDiskReadError;
  return pc::ReadOnDisk(file, record);
}

int CloseFile(DosFile& file) {
  if (!pc::IsOpen(file)) return DosFileNotOpen;
  const int error = pc::CloseOnDisk(file);
  const int pendingInput = file.inputError;
  pc::ResetState(file);
  file.inputError = pendingInput;  // still there for TextIoResult
  return error;
}

bool FileCanOpenReadWrite(const char* name) {
  if (name[0] == '\0') return false;
  DosFile probe;
  AssignFile(probe, name);
  if (ResetRecord(probe, 128, pc::kAccessReadWrite) != 0) return false;
  return CloseFile(probe) == 0;
}
