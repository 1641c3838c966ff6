// The seven line-oriented drop files. One procedure reads them all: test that
// the file exists, open it, work through the format's line table (each entry
// skips lines, reads a text line or reads a number, and stores the value in
// its CallerInfo field with a fixed conversion), close the file, and test
// for an input error once at the end.
#include "door/startup/drop_files.h"

#include "door/caller_info.h"
#include "door/startup/comm_handle.h"
#include "door/startup/door_start.h"
#include "pc/pc.h"

namespace {

// ---------------------------------------------------------------------------
// Conversions into CallerInfo
// ---------------------------------------------------------------------------

// A 16-bit field keeps the nearest value it can hold: a generous allowance
// must not turn into a negative one.
int16_t Saturate16(int32_t value) {
  if (value < -32768) return -32768;
  if (value > 32767) return 32767;
  return static_cast<int16_t>(value);
}

void StoreUserName(const ShortString& line) { CallerInfo.UserName = line; }
void StoreUserNameAndAlias(const ShortString& line) {
  CallerInfo.UserName = line;
  CallerInfo.UserAlias = line;
}
void StoreUserCity(const ShortString& line) { CallerInfo.UserCity = line; }
void StoreUserPhone(const ShortString& line) { CallerInfo.UserPhone = line; }
void StoreUserAlias(const ShortString& line) { CallerInfo.UserAlias = line; }

// The fourth character of the line is the port; anything but a digit, or a
// line too short to have one, gives no port.
void StorePortDigit(const ShortString& line) {
  CallerInfo.ComPort = 0;
  if (line.length >= 4 && line.text[3] >= '0' && line.text[3] <= '9')
    CallerInfo.ComPort = static_cast<int16_t>(line.text[3] - '0');
}

void AnsiWhenGr(const ShortString& line) { CallerInfo.AnsiGraphics = Equal(line, "GR"); }
void AnsiWhenOne(const ShortString& line) { CallerInfo.AnsiGraphics = Equal(line, "1"); }
void AnsiWhenColor(const ShortString& line) { CallerInfo.AnsiGraphics = Equal(line, "COLOR"); }
void AnsiWhenTrue(const ShortString& line) { CallerInfo.AnsiGraphics = Equal(line, "TRUE"); }
void AnsiWhenY(const ShortString& line) { CallerInfo.AnsiGraphics = Equal(line, "Y"); }

void ErrorCorrectingWhenY(const ShortString& line) {
  if (Equal(line, "Y")) CallerInfo.ErrorCorrecting = true;
}
void ErrorCorrectingWhenTrue(const ShortString& line) {
  if (Equal(line, "TRUE")) CallerInfo.ErrorCorrecting = true;
}
void ErrorCorrectingUnlessNormal(const ShortString& line) {
  if (!Equal(line, "Normal Connection")) CallerInfo.ErrorCorrecting = true;
}

// CALLINFO.BBS line 2: the whole line as a rate code (0 when it does not
// convert in full); its low 16 bits select the rate.
void StoreCallinfoRate(const ShortString& line) {
  int32_t code = 0;
  if (!StrToInt32(line, code)) code = 0;
  switch (static_cast<uint16_t>(code)) {
    case 0: CallerInfo.BaudRate = 2400; break;
    case 1: CallerInfo.BaudRate = 300; break;
    case 2: CallerInfo.BaudRate = 1200; break;
    case 3: CallerInfo.BaudRate = 9600; break;
    case 4: CallerInfo.BaudRate = 19200; break;
    case 5: CallerInfo.BaudRate = 0; break;
    default: break;
  }
}

// DORINFO1.DEF holds first and last name on two lines, joined by one blank.
ShortString DorinfoFirstName;
void KeepDorinfoFirstName(const ShortString& line) { DorinfoFirstName = line; }
void JoinDorinfoName(const ShortString& line) {
  ShortString name = DorinfoFirstName;
  AppendChar(name, ' ');
  Append(name, line);
  StoreUserNameAndAlias(name);
}

void StoreBaudRate(int32_t value) { CallerInfo.BaudRate = value; }
void StoreComPort(int32_t value) { CallerInfo.ComPort = Saturate16(value); }
void StoreNodeNumber(int32_t value) { CallerInfo.NodeNumber = Saturate16(value); }
void StoreSecurityLevel(int32_t value) { CallerInfo.SecurityLevel = Saturate16(value); }
void StoreMinutesAllowed(int32_t value) { CallerInfo.MinutesAllowed = Saturate16(value); }
// CHAIN.TXT gives seconds; divided as they stand (truncated toward zero),
// then stored.
void StoreMinutesFromSeconds(int32_t value) { CallerInfo.MinutesAllowed = Saturate16(value / 60); }

// DOOR32.SYS: the comm type picks the port (COM1 for a serial or telnet
// line, none for a local call), so that the handle and the rate are read
// only for a remote call.
void StoreCommType(int32_t value) {
  CommType = value;
  CallerInfo.ComPort = value != 0 ? 1 : 0;
}
void StoreCommHandle(int32_t value) { CommHandle = value; }
// A BBS that knows no rate for its telnet caller may write 0: the call is
// still remote, and the caller is shown at 38400.
constexpr int32_t kRateNotGiven = 38400;
void StoreDoor32Rate(int32_t value) {
  if (CallerInfo.ComPort == 0) {
    CallerInfo.BaudRate = 0;
  } else {
    CallerInfo.BaudRate = value != 0 ? value : kRateNotGiven;
  }
}
// The door shows the handle (wish.1 is read by every caller, and today's
// BBSes keep the real name for the sysop), the real name only when the
// handle line is empty.
ShortString Door32RealName;
void KeepDoor32RealName(const ShortString& line) { Door32RealName = line; }
void StoreDoor32Handle(const ShortString& line) {
  CallerInfo.UserAlias = line;
  CallerInfo.UserName = line.length != 0 ? line : Door32RealName;
}
// Emulation 0 is ASCII; 1 ANSI, 2 Avatar, 3 RIP and 4 all of them include
// ANSI.
void AnsiWhenEmulation(int32_t value) { CallerInfo.AnsiGraphics = value >= 1 && value <= 4; }

// ---------------------------------------------------------------------------
// Line tables
// ---------------------------------------------------------------------------

enum class DropRead : uint8_t {
  Skip,            // `lines` lines passed over
  Text,            // one text line
  Number,          // one number
  NumberWhenPort,  // a number when ComPort is not 0; else the line is skipped and 0 stored
};

using TextStore = void (*)(const ShortString&);
using NumberStore = void (*)(int32_t);

struct DropLine {
  DropRead read;
  uint8_t lines;
  TextStore text;
  NumberStore number;
};

constexpr DropLine Skip(uint8_t lines) { return {DropRead::Skip, lines, nullptr, nullptr}; }
constexpr DropLine Text(TextStore store) { return {DropRead::Text, 1, store, nullptr}; }
constexpr DropLine Number(NumberStore store) { return {DropRead::Number, 1, nullptr, store}; }
constexpr DropLine NumberWhenPort(NumberStore store) { return {DropRead::NumberWhenPort, 1, nullptr, store}; }

struct DropFormat {
  const char* testedName;   // appended to DropPath for the existence test
  const char* openedName;   // appended to DropPath for the open
  const char* messageName;  // in the not-found and open-failure lines
  const char* readFailurePrefix;
  const char* readFailureName;
  const DropLine* lines;
  int entries;
};

const DropLine kDoorSysLines[] = {
    Text(StorePortDigit),                // 1
    NumberWhenPort(StoreBaudRate),       // 2
    Skip(1),                             // 3
    Number(StoreNodeNumber),             // 4
    Skip(5),                             // 5-9
    Text(StoreUserName),                 // 10
    Text(StoreUserCity),                 // 11
    Text(StoreUserPhone),                // 12
    Skip(2),                             // 13-14
    Number(StoreSecurityLevel),          // 15
    Skip(3),                             // 16-18
    Number(StoreMinutesAllowed),         // 19
    Text(AnsiWhenGr),                    // 20
    Skip(15),                            // 21-35
    Text(StoreUserAlias),                // 36
    Skip(1),                             // 37
    Text(ErrorCorrectingWhenY),          // 38
};

const DropLine kDorinfoLines[] = {
    Skip(3),                             // 1-3
    Text(StorePortDigit),                // 4
    Number(StoreBaudRate),               // 5
    Skip(1),                             // 6
    Text(KeepDorinfoFirstName),          // 7
    Text(JoinDorinfoName),               // 8
    Text(StoreUserCity),                 // 9
    Text(AnsiWhenOne),                   // 10
    Number(StoreSecurityLevel),          // 11
    Number(StoreMinutesAllowed),         // 12
};

const DropLine kCallinfoLines[] = {
    Text(StoreUserNameAndAlias),         // 1
    Text(StoreCallinfoRate),             // 2
    Text(StoreUserCity),                 // 3
    Number(StoreSecurityLevel),          // 4
    Number(StoreMinutesAllowed),         // 5
    Text(AnsiWhenColor),                 // 6
    Skip(10),                            // 7-16
    Text(StoreUserPhone),                // 17
    Skip(11),                            // 18-28
    Text(StorePortDigit),                // 29
    Skip(3),                             // 30-32
    Text(ErrorCorrectingUnlessNormal),   // 33
    Skip(1),                             // 34
    Number(StoreNodeNumber),             // 35
};

const DropLine kSfdoorsLines[] = {
    Skip(1),                             // 1
    Text(StoreUserNameAndAlias),         // 2
    Skip(2),                             // 3-4
    Number(StoreBaudRate),               // 5
    Number(StoreComPort),                // 6
    Number(StoreMinutesAllowed),         // 7
    Skip(2),                             // 8-9
    Text(AnsiWhenTrue),                  // 10
    Number(StoreSecurityLevel),          // 11
    Skip(9),                             // 12-20
    Text(ErrorCorrectingWhenTrue),       // 21
    Skip(2),                             // 22-23
    Number(StoreNodeNumber),             // 24
};

const DropLine kChainTxtLines[] = {
    Skip(1),                             // 1
    Text(StoreUserAlias),                // 2
    Text(StoreUserName),                 // 3
    Skip(7),                             // 4-10
    Number(StoreSecurityLevel),          // 11
    Skip(2),                             // 12-13
    Text(AnsiWhenOne),                   // 14
    Skip(1),                             // 15
    Number(StoreMinutesFromSeconds),     // 16
    Skip(3),                             // 17-19
    Number(StoreBaudRate),               // 20
    Number(StoreComPort),                // 21
};

const DropLine kTribbsSysLines[] = {
    Skip(1),                             // 1
    Text(StoreUserName),                 // 2
    Skip(1),                             // 3
    Number(StoreSecurityLevel),          // 4
    Skip(1),                             // 5
    Text(AnsiWhenY),                     // 6
    Number(StoreMinutesAllowed),         // 7
    Skip(3),                             // 8-10
    Number(StoreNodeNumber),             // 11
    Number(StoreComPort),                // 12
    Number(StoreBaudRate),               // 13
    Skip(2),                             // 14-15
    Text(ErrorCorrectingWhenY),          // 16
    Skip(2),                             // 17-18
    Text(StoreUserAlias),                // 19
};

const DropLine kDoor32SysLines[] = {
    Number(StoreCommType),               // 1
    NumberWhenPort(StoreCommHandle),     // 2
    NumberWhenPort(StoreDoor32Rate),     // 3
    Skip(2),                             // 4-5 BBS name and version, user record
    Text(KeepDoor32RealName),            // 6
    Text(StoreDoor32Handle),             // 7
    Number(StoreSecurityLevel),          // 8
    Number(StoreMinutesAllowed),         // 9
    Number(AnsiWhenEmulation),           // 10
    Number(StoreNodeNumber),             // 11
};

template <int N>
constexpr int Entries(const DropLine (&)[N]) {
  return N;
}

const DropFormat kDoorSys = {"door.sys", "door.sys", "DOOR.SYS", "\xFE ERROR: Could not read from file: ",
                             "DOOR.SYS", kDoorSysLines, Entries(kDoorSysLines)};
const DropFormat kDorinfo = {"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF", "\xFE ERROR reading from file: ",
                             "DORINFO1.DEF", kDorinfoLines, Entries(kDorinfoLines)};
const DropFormat kCallinfo = {"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS", "\xFE ERROR reading from file: ",
                              "CALLINFO.BBS!", kCallinfoLines, Entries(kCallinfoLines)};
const DropFormat kSfdoors = {"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT", "\xFE ERROR reading from file: ",
                             "SFDOORS.DAT!", kSfdoorsLines, Entries(kSfdoorsLines)};
const DropFormat kChainTxt = {"CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT", "\xFE ERROR reading from file: ",
                              "CHAIN.TXT!", kChainTxtLines, Entries(kChainTxtLines)};
const DropFormat kTribbsSys = {"tribbs.sys", "TRIBBS.SYS", "TRIBBS.SYS", "\xFE ERROR reading from file: ",
                               "TRIBBS.SYS!", kTribbsSysLines, Entries(kTribbsSysLines)};
const DropFormat kDoor32Sys = {"door32.sys", "door32.sys", "DOOR32.SYS", "\xFE ERROR reading from file: ",
                               "DOOR32.SYS!", kDoor32SysLines, Entries(kDoor32SysLines)};

// ---------------------------------------------------------------------------
// The common procedure
// ---------------------------------------------------------------------------

DosFile& DropFile = StartupFile;

ShortString DropFilePath(const char* name) {
  ShortString path = CallerInfo.DropPath;
  Append(path, DropFileNameOr(name));
  return path;
}

ShortString NameWith(const char* name, const char* tail) {
  ShortString text = DropFileNameOr(name);
  Append(text, tail);
  return text;
}

void ReadDropFile(const DropFormat& format) {
  if (!FileExists(DropFilePath(format.testedName)))
    DropFileError(Str("\xFE ERROR: "), NameWith(format.messageName, " not found!"));

  AssignFile(DropFile, ToCString(DropFilePath(format.openedName)).text);
  if (ResetText(DropFile) != 0)
    DropFileError(Str("\xFE ERROR opening file:  "), NameWith(format.messageName, "!"));
  // Linux BBSes write their drop files with LF line ends.
  DropFile.lineFeedEndsLine = true;

  for (int i = 0; i < format.entries; ++i) {
    const DropLine& entry = format.lines[i];
    switch (entry.read) {
      case DropRead::Skip:
        for (int n = 0; n < entry.lines; ++n) SkipTextLine(DropFile);
        break;
      case DropRead::Text: {
        char line[256];
        int length = ReadTextLine(DropFile, line, 255);
        if (length < 0) length = 0;
        entry.text(Str(line, length));
        break;
      }
      case DropRead::Number:
        entry.number(ReadTextNumber(DropFile));
        break;
      case DropRead::NumberWhenPort:
        if (CallerInfo.ComPort != 0) {
          entry.number(ReadTextNumber(DropFile));
        } else {
          SkipTextLine(DropFile);
          entry.number(0);
        }
        break;
    }
  }

  int inputError = TextIoResult(DropFile);
  int closeError = CloseFile(DropFile);
  if (inputError != 0 || closeError != 0) {
    // A named file keeps the type's "!" after it, where the type has one.
    const ShortString typeName = Str(format.readFailureName);
    ShortString name = DropFileNameOr(format.readFailureName);
    if (DropFileName.length != 0 && typeName.text[typeName.length - 1] == '!') AppendChar(name, '!');
    DropFileError(Str(format.readFailurePrefix), name);
  }
}

}  // namespace

ShortString DropFileName;

ShortString DropFileNameOr(const char* name) { return DropFileName.length != 0 ? DropFileName : Str(name); }

void ReadDoorSys() { ReadDropFile(kDoorSys); }
void ReadDorinfo() { ReadDropFile(kDorinfo); }
void ReadCallinfo() { ReadDropFile(kCallinfo); }
void ReadSfdoors() { ReadDropFile(kSfdoors); }
void ReadChainTxt() { ReadDropFile(kChainTxt); }
void ReadTribbsSys() { ReadDropFile(kTribbsSys); }
void ReadDoor32Sys() {
  CommType = 0;
  CommHandle = 0;
  Door32RealName = Str("");
  ReadDropFile(kDoor32Sys);
  TakeCommHandle();
}

void ServeLocalCallOnOwnTerminal() {
  if (CallerInfo.BaudRate != 0) return;
  const int16_t port = ComPortOnOwnTerminal();
  if (port == 0) return;
  CallerInfo.ComPort = port;
  CallerInfo.BaudRate = kRateNotGiven;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// DropPath as the sysop wrote it, ready for a file's name: the backslash
// that ends it (the one ReadConfig added) is shown as the directory's own
// separator, the last one it holds, else a backslash after a drive ("C:"),
// else this machine's "/"; a directory that ends in a separator of its own
// gets none added.
ShortString DropPathAsWritten() {
  ShortString directory = CallerInfo.DropPath;
  if (directory.length != 0 && directory.text[directory.length - 1] == '\\') --directory.length;
  if (directory.length != 0 && IsSeparator(directory.text[directory.length - 1])) return directory;
  char separator = '/';
  bool found = false;
  for (int i = directory.length - 1; i >= 0 && !found; --i) {
    if (IsSeparator(directory.text[i])) {
      separator = directory.text[i];
      found = true;
    }
  }
  if (!found && directory.length >= 2 && directory.text[1] == ':') separator = '\\';
  AppendChar(directory, separator);
  return directory;
}

[[noreturn]] void DropFileError(const ShortString& prefix, const ShortString& name) {
  StdOutWrite("\x07\x07", 2);
  StdOutWrite(prefix.text, prefix.length);
  ShortString path = DropPathAsWritten();
  StdOutWrite(path.text, path.length);
  StdOutWrite(name.text, name.length);
  StdOutWrite("\r\n", 2);
  FileFailureDetail();
  CallLogEnd(CallEnd::StartupError);
  Halt(0);
}
