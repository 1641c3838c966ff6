// The caller record: filled by the drop-file readers or the local log-on,
// read by the whole door kit. One instance for the whole run.
#pragma once

#include <cstdint>

#include "door/short_string.h"

struct CallerRecord {
  ShortString UserName;
  ShortString FirstName;
  ShortString DoorTitle;
  ShortString UserCity;
  ShortString UserPhone;
  bool AnsiGraphics;
  int16_t SecurityLevel;
  int32_t BaudRate;        // 0 means a local log-on
  int16_t MinutesAllowed;
  ShortString ConfigLine3;
  ShortString ConfigLine4;
  int32_t LockedBaud;      // 0 means not locked
  ShortString DropPath;    // ends in a backslash
  ShortString UserAlias;
  bool ErrorCorrecting;
  int16_t NodeNumber;
  int16_t ComPort;         // 1 to 4; any other value opens no port
};

extern CallerRecord CallerInfo;

// Puts every field back to its value before any reader runs.
void ResetCallerInfo();

// A call is remote exactly when BaudRate is not 0.
inline bool RemoteCall() { return CallerInfo.BaudRate != 0; }
