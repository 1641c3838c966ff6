// PCBOARD.SYS, the 128-byte record that PCBoard writes for the door, and the
// caller's 400-byte record in the BBS's user file USERS. Both records are
// read before any CallerInfo field is set, so a failure leaves the caller
// record as it was.
#include "door/startup/pcboard.h"

#include "door/caller_info.h"
#include "door/startup/door_start.h"
#include "door/startup/drop_files.h"
#include "pc/pc.h"

uint8_t PcboardSysRecord[128] = {};
uint8_t PcboardUserRecord[400] = {};

namespace {

DosFile& PcboardFile = StartupFile;

ShortString PcboardPath(const ShortString& name) {
  ShortString path = CallerInfo.DropPath;
  Append(path, name);
  return path;
}

ShortString WithTail(ShortString name, const char* tail) {
  Append(name, tail);
  return name;
}

// A blank-padded text field: every byte of the span is one character.
ShortString RecordText(const uint8_t* record, int offset, int width) {
  ShortString text = Str(reinterpret_cast<const char*>(record + offset), width);
  TrimSpaces(text);
  return text;
}

int16_t RecordWord(const uint8_t* record, int offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8)));
}

const char kNotFound[] = "\xFE ERROR: ";
const char kOpenFailed[] = "\xFE ERROR opening file:  ";
const char kReadFailed[] = "\xFE ERROR reading from file: ";

}  // namespace

void TrimSpaces(ShortString& text) {
  int start = 0;
  while (start < text.length && text.text[start] == ' ') ++start;
  int end = text.length;
  while (end > start && text.text[end - 1] == ' ') --end;
  text = SubStr(text, start, end - start);
}

void ReadPcboard() {
  // Both files are known to exist before either is read.
  // PCBOARD.SYS, or the file the command line named in its place.
  const ShortString sysFile = DropFileNameOr("pcboard.sys");
  const ShortString sysName = DropFileNameOr("PCBOARD.SYS");
  if (!FileExists(PcboardPath(sysFile))) DropFileError(Str(kNotFound), WithTail(sysName, " not found!"));
  if (!FileExists(PcboardPath(Str("USERS")))) DropFileError(Str(kNotFound), Str("USERS not found!"));

  AssignFile(PcboardFile, ToCString(PcboardPath(sysFile)).text);
  if (ResetRecord(PcboardFile, 128, 2) != 0) DropFileError(Str(kOpenFailed), WithTail(sysName, "!"));
  int readError = ReadRecord(PcboardFile, PcboardSysRecord);
  int closeError = CloseFile(PcboardFile);
  if (readError != 0 || closeError != 0) DropFileError(Str(kReadFailed), WithTail(sysName, "!"));

  AssignFile(PcboardFile, ToCString(PcboardPath(Str("users"))).text);
  if (ResetRecord(PcboardFile, 400, 2) != 0) DropFileError(Str(kOpenFailed), Str("USERS!"));
  // The record number is a 16-bit signed value counting from 1; the record
  // before it is where the file is positioned (record -32768 wraps to the
  // last reachable one, 32768). Record 0 and the negative ones address
  // nothing.
  int16_t recordIndex = static_cast<int16_t>(static_cast<uint16_t>(RecordWord(PcboardSysRecord, 23)) - 1u);
  int positionError = recordIndex < 0 ? DosInvalidNumber : SeekRecord(PcboardFile, recordIndex);
  readError = positionError == 0 ? ReadRecord(PcboardFile, PcboardUserRecord) : 0;
  closeError = CloseFile(PcboardFile);
  if (positionError != 0 || readError != 0 || closeError != 0) DropFileError(Str(kReadFailed), Str("USERS!"));

  const uint8_t* sys = PcboardSysRecord;
  const uint8_t* user = PcboardUserRecord;
  CallerInfo.ComPort = static_cast<int16_t>(sys[125] - 48);
  CallerInfo.ErrorCorrecting = sys[10] == '1';
  CallerInfo.NodeNumber = sys[111];
  int32_t rate = 0;
  if (!StrToInt32(RecordText(sys, 18, 5), rate)) rate = 0;
  CallerInfo.BaudRate = rate;
  CallerInfo.UserName = RecordText(sys, 84, 25);
  CallerInfo.UserAlias = CallerInfo.UserName;
  CallerInfo.UserCity = RecordText(user, 25, 24);
  CallerInfo.AnsiGraphics = sys[11] == 'Y';
  CallerInfo.SecurityLevel = user[107];
  CallerInfo.MinutesAllowed = RecordWord(sys, 109);
  CallerInfo.UserPhone = RecordText(user, 61, 13);
}
