// The test PC: the same machine as pc/core, with a host that tests drive.
// A scripted keyboard, a clock that only the test (and the door's own waits)
// advance, a recording port bus, a serial line the test feeds and reads, and
// a program end that throws instead of exiting. Only tests include this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace testpc {

// Thrown by Halt after the exit chain has run.
struct ProgramEnded {
  int code;
};

// A fresh machine: video memory blank (attribute 7), window 1,1-80,25,
// cursor 1,1, TextAttribute 7, no keys, clock at 1995-03-07 (Tuesday)
// 10:00:00.00, vectors and ports at power-on values, ExitProc empty, no
// line on any COM port, plain DOS answers to the multitasker calls. The
// arguments become ParamStr(1..n).
void Reset(const std::vector<std::string>& arguments = {});

// Runs body; returns the exit code when it ended through Halt, -1 when it
// returned normally.
int Run(const std::function<void()>& body);

// Keyboard.
void PushKey(uint8_t character);
void PushKeys(const std::string& characters);
void PushExtendedKey(uint8_t scanCode);  // 0 then the scan code
void PushStdInLine(const std::string& line);  // for StdInReadLine
size_t KeysLeft();

// Clock. Delay(ms) advances it by ms; a wait for input with nothing waiting
// advances it by the time waited (a tick when unbounded).
void SetClock(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
              uint16_t minute, uint16_t second, uint16_t hundredths = 0);
void AdvanceMs(uint64_t ms);
uint64_t NowMs();  // test clock, milliseconds since the Reset's midnight
// Called whenever the door waits or polls and finds nothing (Delay, a wait
// for input, an empty key poll); a test pushes keys or moves the clock here.
void SetIdleHook(std::function<void()> hook);

// The sysop's screen (video memory), 1-based screen coordinates.
uint8_t ScreenChar(int x, int y);
uint8_t ScreenAttr(int x, int y);
std::string ScreenRow(int y);  // 80 characters of row y
int CursorScreenX();
int CursorScreenY();
uint16_t CursorShape();
int BeepCount();
// The machine tells why a file operation failed, as the Linux PC does
// (FileErrorDetail); off after Reset, as on a DOS PC.
void ExplainFileErrors(bool on);
// Everything written through StdOutWrite since Reset.
std::string StdOutText();

// Port bus.
struct PortWrite {
  uint16_t port;
  uint8_t value;
};
const std::vector<PortWrite>& PortWrites();
void ClearPortWrites();
// Port writes are recorded from Reset on; off, the bus runs as on Linux,
// with no observer (the devices' own fast paths).
void RecordPortWrites(bool on);

// A serial line on COM port 1 to 4 behind the emulated UART: the test feeds
// what the caller sends (delivered through the receive interrupt as soon as
// IER, OUT2, the PIC mask and the interrupt flag allow) and takes what the
// UART transmitted.
void AttachLine(int port);
void LineReceive(const std::string& bytes);
std::string LineTakeSent();
void SetCarrier(bool on);
void SetCts(bool on);
// The line takes no byte while busy: the UART's transmitter stays full.
void SetLineBusy(bool busy);
bool LineDtr();
bool LineRts();

// A line handed over by handle (AttachComHandle): each call is recorded;
// the test PC answers `dosError` (0 until the test says otherwise, and again
// after Reset), and on 0 attaches the test line to the port as AttachLine
// does.
struct ComHandleCall {
  int port;
  int32_t handle;
  bool socket;  // false: a serial tty
};
void SetComHandleAnswer(int dosError);
const std::vector<ComHandleCall>& ComHandleCalls();
void ResetComHandles();

// Multitasker answers: INT 21h AH=30h version, INT 2Fh AX=1600h AL, and
// whether the DESQview date call is answered (AL not FFh).
void SetDosVersion(uint8_t major, uint8_t minor);
void SetWindowsAnswer(uint8_t al);
void SetDesqviewPresent(bool present);
// Software interrupts called: "INT 2Fh AX=1680h" style entries; HLT idle
// calls as "HLT 35CA".
const std::vector<std::string>& ServiceLog();

// The log of calls as the door told it, in order: "caller NODE NAME",
// "start PORT" and, at the end of the program, "end HOW EXITCODE" (HOW the
// CallEnd's number). Emptied by Reset.
const std::vector<std::string>& CallLog();
std::string CallLogEndEntry(CallEnd how, int exitCode);

// Environment seen by GetEnv: a value set here wins over the process
// environment until the next Reset.
void SetEnv(const std::string& name, const std::string& value);

// An asynchronous end as the host reports it: 255 as Ctrl-Break at the
// local keyboard, 0 as a hang-up or terminate; the program ends at its next
// console operation or key poll.
void RequestEnd(int code);

// Exec: the test decides what running a program does; default returns 2.
void SetExecHandler(std::function<int(const std::string& program, const std::string& tail)> handler);

}  // namespace testpc
