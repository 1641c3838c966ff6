// The command line and the five-line configuration file, then either the
// local log-on or the drop-file reader of the configured BBS type.
#include <cstring>

#include "door/caller_info.h"
#include "door/startup/command_line.h"
#include "door/startup/door_start.h"
#include "door/startup/drop_files.h"
#include "door/startup/pcboard.h"
#include "pc/pc.h"

namespace {

using DropFileReader = void (*)();

struct BbsType {
  const char* keyword;
  DropFileReader reader;
  const char* dropFile;  // its name, upper case, for a drop-file argument that names the file
};

// Searched in this order; the first equal keyword wins.
const BbsType kBbsTypes[] = {
    {"GAP", ReadDoorSys, "DOOR.SYS"},          {"PCB", ReadPcboard, "PCBOARD.SYS"},
    {"SF", ReadSfdoors, "SFDOORS.DAT"},        {"RBBS", ReadDorinfo, "DORINFO1.DEF"},
    {"WC", ReadCallinfo, "CALLINFO.BBS"},      {"TRIBBS", ReadTribbsSys, "TRIBBS.SYS"},
    {"WWIV", ReadChainTxt, "CHAIN.TXT"},       {"DOOR32", ReadDoor32Sys, "DOOR32.SYS"},
};

DosFile& ConfigFile = StartupFile;
ShortString ConfigName;  // argument 1 exactly as typed
ShortString BbsKeyword;  // line 1

enum class Failed : uint8_t { Text, FileOperation };

// Two BELs, 0xFE, the text before the quoted part, the quoted part, the text
// after it, CR LF (and, after a failed file operation, why it failed); then
// the end of the program. The quoted part is written as it stands, however
// long.
[[noreturn]] void QuotedError(const char* before, const ShortString& quoted, const char* after,
                              Failed failed = Failed::Text) {
  StdOutWrite("\x07\x07\xFE ", 4);
  StdOutWrite(before, static_cast<int>(std::strlen(before)));
  StdOutWrite(quoted.text, quoted.length);
  StdOutWrite(after, static_cast<int>(std::strlen(after)));
  StdOutWrite("\r\n", 2);
  if (failed == Failed::FileOperation) FileFailureDetail();
  CallLogEnd(CallEnd::StartupError);
  Halt(0);
}

ShortString ReadConfigLine() {
  char line[256];
  int length = ReadTextLine(ConfigFile, line, 255);
  if (length < 0) length = 0;
  return Str(line, length);
}

// The name at the local keyboard, asked again while it is empty.
void LocalLogon() {
  LocalMessage(Str("Local Logon"), false);
  do {
    const char prompt[] = "\xFE Please enter your name: ";
    StdOutWrite(prompt, static_cast<int>(sizeof prompt - 1));
    char line[256];
    int length = 0;
    IoCheck(StdInReadLine(line, 255, &length));
    if (length < 0) length = 0;
    CallerInfo.UserName = Str(line, length);
  } while (CallerInfo.UserName.length == 0);
}

}  // namespace

void ReadConfig() {
  if (DoorParamCount() < 1) StartupError(Str("ERROR: Config file name not specified on command line!"));
  ConfigName = DoorParamStr(1);

  AssignFile(ConfigFile, ToCString(ConfigName).text);
  if (ResetText(ConfigFile) != 0)
    QuotedError("ERROR: Unable to open file '", ConfigName, "'!", Failed::FileOperation);
  // Linux BBSes write their files with LF line ends.
  ConfigFile.lineFeedEndsLine = true;

  BbsKeyword = ReadConfigLine();
  CallerInfo.DropPath = ReadConfigLine();
  CallerInfo.ConfigLine3 = ReadConfigLine();
  CallerInfo.ConfigLine4 = ReadConfigLine();
  CallerInfo.LockedBaud = ReadTextNumber(ConfigFile);
  if (TextIoResult(ConfigFile) != 0) {
    // The descriptor is given back before the end; nothing is reported
    // about the close.
    CloseFile(ConfigFile);
    QuotedError("Error in configuration file '", ConfigName, "'!", Failed::FileOperation);
  }
  IoCheck(CloseFile(ConfigFile));

  if (DoorParamCount() >= 2 && Equal(UpperCase(DoorParamStr(2)), "/L")) {
    // A local log-on needs the sysop's own terminal; one that is a COM
    // port's line belongs to a caller.
    if (ComPortOnOwnTerminal() != 0) {
      ShortString text = Str("ERROR: No local log-on: this terminal is the line of COM");
      Append(text, StrInt(ComPortOnOwnTerminal()));
      AppendChar(text, '!');
      StartupError(text);
    }
    LocalLogon();
    return;
  }

  ShortString keyword = UpperCase(BbsKeyword);
  const BbsType* found = nullptr;
  for (const BbsType& type : kBbsTypes) {
    if (Equal(keyword, type.keyword)) {
      found = &type;
      break;
    }
  }
  if (found == nullptr) QuotedError("Error in configuration--invalid BBS type '", keyword, "'!");

  // One configuration for every node: the BBS names the node's drop file,
  // or its directory, on the command line.
  ShortString dropArgument;
  DropFileName = Str("");
  if (DropFileArgument(dropArgument)) DropFileOf(dropArgument, found->dropFile, CallerInfo.DropPath, DropFileName);
  if (CallerInfo.DropPath.length == 0 || CallerInfo.DropPath.text[CallerInfo.DropPath.length - 1] != '\\')
    AppendChar(CallerInfo.DropPath, '\\');

  found->reader();
  ServeLocalCallOnOwnTerminal();

  if (CallerInfo.LockedBaud != 0) {
    ShortString text = Str("Serial port locked at: ");
    Append(text, StrInt(CallerInfo.LockedBaud));
    LocalMessage(text, false);
  }
}
