// Start-up from the command line, the configuration file and the local
// log-on, and the shut-down that runs at every end of the program.
#pragma once

#include <cstdint>

#include "door/short_string.h"
#include "pc/pc.h"

extern int16_t IrqOverride;               // 0 standard IRQ, else 1 to 15
extern ExitProcedure PreviousExitHandler;
extern uint16_t VideoSegment;             // 0xB800, or 0xB000 in mode 7
extern int16_t DetectedMultitasker;       // DetectMultitasker's result
extern bool StatusLineDrawn;              // the status line has been drawn once
// The one file record start-up reads through, one file at a time: the
// configuration file, then the drop file (or PCBOARD.SYS, then USERS).
// Each is closed before the next is opened.
extern DosFile StartupFile;

void DoorStart();
void ReadConfig();
void DoorShutdown();
bool FileExists(const ShortString& name);
// UserName up to its first blank.
ShortString FirstNameOf(const ShortString& userName);
// A local message: 0xFE, a blank, the text, CR LF; errors get two BELs first.
void LocalMessage(const ShortString& text, bool error);
// Under a start-up message about a file: the PC's own account of why the
// file operation failed, as a line of its own (two blanks, the text, CR
// LF); nothing when the PC tells none.
void FileFailureDetail();
// Ends the program with exit code 0 after an error message.
[[noreturn]] void StartupError(const ShortString& text);
