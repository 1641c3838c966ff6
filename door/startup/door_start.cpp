// Start-up of the door kit and the shut-down that runs at every end of the
// program. The configuration file and the local log-on are read by
// ReadConfig (config_file.cpp).
#include "door/startup/door_start.h"

#include <cstring>

#include "door/caller_info.h"
#include "door/io/output.h"
#include "door/startup/command_line.h"
#include "door/serial/multitasker.h"
#include "door/serial/uart.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"

int16_t IrqOverride = 0;
ExitProcedure PreviousExitHandler = nullptr;
uint16_t VideoSegment = 0xB800;
int16_t DetectedMultitasker = 0;
bool StatusLineDrawn = false;
DosFile StartupFile;

namespace {

const char kBell = '\x07';

void WriteBells() {
  const char bells[2] = {kBell, kBell};
  StdOutWrite(bells, 2);
}

// Argument 2 as IrqOverride: a number 0 to 15; text that is no number gives
// 0 without a word, a number out of range ends the program.
void TakeIrqOverride() {
  IrqOverride = 0;
  if (DoorParamCount() < 2) return;
  int32_t value = 0;
  if (!StrToInt32(DoorParamStr(2), value)) value = 0;
  if (value < 0 || value > 15) StartupError(Str("ERROR: Invalid Nonstandard IRQ!"));
  IrqOverride = static_cast<int16_t>(value);
}

// The port's UART on the IRQ the override names, where the PC lets it be
// wired (a BBS may append its node number, which lands here): a door that
// would listen where its port cannot interrupt ends at once and says why.
void WireIrqOverride() {
  if (IrqOverride == 0 || CallerInfo.ComPort < 1 || CallerInfo.ComPort > 4) return;
  const int result = WireComIrq(CallerInfo.ComPort, IrqOverride);
  if (result == 0) return;
  ShortString text = Str("ERROR: Argument 2 gives IRQ ");
  Append(text, StrInt(IrqOverride));
  if (result == DosAccessDenied) {
    Append(text, ", not the IRQ of COM");
    Append(text, StrInt(CallerInfo.ComPort));
    Append(text, "'s line!");
  } else {
    Append(text, ", the cascade; no port can use it!");
  }
  StartupError(text);
}

}  // namespace

void LocalMessage(const ShortString& text, bool error) {
  if (error) WriteBells();
  StdOutWrite("\xFE ", 2);
  StdOutWrite(text.text, text.length);
  StdOutWrite("\r\n", 2);
}

void FileFailureDetail() {
  char detail[256];
  const int length = FileErrorDetail(detail, static_cast<int>(sizeof detail));
  if (length <= 0) return;
  StdOutWrite("  ", 2);
  StdOutWrite(detail, length);
  StdOutWrite("\r\n", 2);
}

[[noreturn]] void StartupError(const ShortString& text) {
  LocalMessage(text, true);
  CallLogEnd(CallEnd::StartupError);
  Halt(0);
}

bool FileExists(const ShortString& name) {
  if (name.length == 0) return false;
  return FileCanOpenReadWrite(ToCString(name).text);
}

ShortString FirstNameOf(const ShortString& userName) {
  const void* blank = std::memchr(userName.text, ' ', userName.length);
  if (blank == nullptr) return userName;
  return Str(userName.text, static_cast<int>(static_cast<const char*>(blank) - userName.text));
}

void DoorStart() {
  DetectedMultitasker = static_cast<int16_t>(DetectMultitasker());

  // From here on every end of the program runs DoorShutdown.
  PreviousExitHandler = ExitProc;
  ExitProc = DoorShutdown;

  VideoSegment = StartVideoMode() == 7 ? 0xB000 : 0xB800;

  ReadConfig();
  CallerInfo.FirstName = FirstNameOf(CallerInfo.UserName);
  CallLogCaller(CallerInfo.NodeNumber, CallerInfo.UserName.text, CallerInfo.UserName.length);
  TakeIrqOverride();
  WireIrqOverride();

  ComOpen(CallerInfo.ComPort);
  ComSetParams(CallerInfo.LockedBaud != 0 ? CallerInfo.LockedBaud : CallerInfo.BaudRate, 8, 0, 1);

  uint16_t hour, minute, second, hundredths;
  GetTime(hour, minute, second, hundredths);
  StartTime = ClockTime{hour, minute, second};

  SnowCheck = false;
  TextAttribute = 7;
  ClearWindow();
  SetWindow(1, 1, 80, 23);
  DrawStatusLine(true);
  CallLogStart(CallerInfo.BaudRate != 0 ? CallerInfo.ComPort : 0);
}

void DoorShutdown() {
  ExitProc = PreviousExitHandler;
  DoorColor(7, 0);
  ComClose();
  TextAttribute = 7;
  // An error of the start-up stands where the door was started, perhaps on
  // rows 24 and 25: those rows are blanked only when they hold the status
  // line, so the sysop can still read why the door ended.
  if (StatusLineDrawn) {
    SetWindow(1, 24, 80, 25);
    ClearWindow();
  }
  ExitProc = nullptr;
}
