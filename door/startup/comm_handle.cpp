// DOOR32.SYS's comm handle as COM1's line. The descriptor stays the BBS's:
// the PC never shuts it down, closes or renegotiates it, so the BBS takes
// the caller back on it when the door ends.
#include "door/startup/comm_handle.h"

#include "door/startup/door_start.h"
#include "door/short_string.h"
#include "pc/pc.h"

int32_t CommType = 0;
int32_t CommHandle = 0;

namespace {

constexpr int32_t kCommLocal = 0;
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
constexpr int16_t kHandlePort = 1;

[[noreturn]] void HandleError(const char* what) {
  ShortString text = Str("ERROR: DOOR32.SYS comm handle ");
  Append(text, StrInt(CommHandle));
  Append(text, what);
  StartupError(text);
}

}  // namespace

void TakeCommHandle() {
  if (CommType == kCommLocal) return;
  if (CommType != kCommSerial && CommType != kCommTelnet) {
    ShortString text = Str("ERROR: DOOR32.SYS comm type ");
    Append(text, StrInt(CommType));
    Append(text, " is not 0, 1 or 2!");
    StartupError(text);
  }
  const bool telnet = CommType == kCommTelnet;
  switch (AttachComHandle(kHandlePort, CommHandle, telnet ? ComHandleKind::Socket : ComHandleKind::SerialTty)) {
    case 0:
      return;
    case DosInvalidHandle:
      HandleError(" is not an open descriptor!");
    case DosUnknownMedia:
      HandleError(telnet ? " is not a socket!" : " is not a tty!");
    case DosAccessDenied:
      HandleError(": access denied!");
    default:
      HandleError(" cannot be used as COM1!");
  }
}
