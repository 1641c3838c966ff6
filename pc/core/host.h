// The host behind the PC: what pc/core needs from the machine it runs on.
// pc/linux provides the real one (terminal, clocks, signals, programs);
// pc/test provides the test PC (scripted keyboard, a clock the test
// advances, no terminal). Only pc/ includes this header.
#pragma once

#include <cstdint>
#include <string>

#include "pc/pc.h"

namespace pc {

// How the DOS of this machine answers the multitasker calls: the DOS version
// (INT 21h AH=30h), the AL of INT 2Fh AX=1600h (0 no Windows, 3 or 4 Windows
// in enhanced mode) and whether DESQview answers its date call.
struct DosPersonality {
  uint8_t dosMajor;
  uint8_t dosMinor;
  uint8_t windowsAnswer;
  bool desqview;
};

struct LocalDateTime {
  uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  uint16_t hour, minute, second, hundredths;
};

class Host {
 public:
  virtual ~Host() = default;

  // Clock.
  virtual LocalDateTime Now() = 0;
  virtual uint64_t MonotonicMicros() = 0;
  // The BIOS tick count (1193180 / 65536 a second since midnight) of the
  // time of day Now() gives; read for every character the door sends. By
  // default computed from Now().
  virtual uint32_t BiosTickCount();
  // How many reads of the tick word one BiosTickCount may serve while the
  // program runs (a count read anew at the first read after every wait).
  // The driver reads it for every character it sends; a host whose clock
  // costs something to read says more than 1.
  virtual int TickReadsPerClockRead() const { return 1; }
  // Delay: draw the screen, then sleep (never spin). Returns early only for
  // a pending signal (Ctrl-Break, hang-up, terminate). What the lines bring
  // meanwhile is taken (ServiceLines) as it arrives.
  virtual void Sleep(uint32_t ms) = 0;
  // Block until a local key or something from a line is there, or maxMs
  // passed, or a signal is pending. Draws the screen first. Calls
  // ServiceLines before it sleeps and when it wakes.
  virtual void WaitForInput(uint32_t maxMs) = 0;
  // Called from a line's thread when it has something for its UART
  // (NoteLineAttention); wakes the door's thread in whatever host wait it
  // is. Thread-safe.
  virtual void WakeForLineInput() = 0;

  // Keyboard: PC key bytes as ReadLocalKey returns them (0 then scan code
  // for an extended key).
  virtual bool KeyWaiting() = 0;
  virtual uint8_t ReadKey() = 0;  // blocks, drawing the screen first
  // The next key's bytes without taking them or waiting (`second` only for
  // an extended key, whose first is 0); false when no whole key is waiting.
  // A host without keyboard has none.
  virtual bool PeekKey(uint8_t& first, uint8_t& second) {
    first = second = 0;
    return false;
  }

  // Sysop's screen.
  virtual void Present() = 0;  // draw video memory now
  virtual void Beep() = 0;
  virtual bool HasTerminal() = 0;
  // A copy of standard-output text for a host without terminal (stderr).
  virtual void StdOutCopy(const char* text, int length) = 0;
  // Local log-on line with echo and backspace; DOS error code.
  virtual int ReadLine(char* line, int capacity, int* length) = 0;

  // Run a program on the sysop's terminal (terminal in cooked mode for it);
  // DOS error code.
  virtual int RunProgram(const char* program, const char* commandTail) = 0;

  // Pending asynchronous end: 255 for Ctrl-Break, 0 for hang-up or
  // terminate, -1 for none. Consumed by the call.
  virtual int TakePendingEnd() = 0;

  // Final end, after the exit chain: put the terminal back and exit.
  [[noreturn]] virtual void Exit(int code) = 0;

  // The multitasker answers. By default a host that releases time slices
  // (Windows in enhanced mode, DOS 7.10): the door's idle release then
  // blocks on the keyboard and the line instead of polling.
  virtual DosPersonality Personality() { return {7, 10, 4, false}; }
  // Environment lookup; false when unset. By default the process
  // environment, where an unset COMSPEC answers with SHELL, else /bin/sh.
  virtual bool Environment(const char* name, std::string& value);
  // At the end, before the exit notes are written: put the terminal back
  // (Exit follows and may do it again).
  virtual void PutBackTerminal() {}
  // Writes one exit note; by default a line on standard error.
  virtual void WriteExitNote(const char* note);
  // Whether the machine tells why a file operation failed (FileErrorDetail
  // of pc.h: the host's reason, the host path tried); by default it does
  // not, as on a DOS PC.
  virtual bool ExplainsFileErrors() { return false; }
  // The line of COM port `port` is the terminal device `device`. The
  // caller's line is never the sysop's console: a host whose own terminal
  // it is gives that terminal up, and writes nothing where the caller would
  // read it. By default nothing to do.
  virtual void NoteLineTerminal(int port, uint64_t device) { (void)port, (void)device; }
  // The caller's line is descriptor `fd` (a stdio or fd:N line, a socket
  // or a pipe as well as a terminal): where standard error is that same
  // open file (the socket inetd hands over as all three), nothing of the
  // sysop's is written there. By default nothing to do.
  virtual void NoteLineDescriptor(int fd) { (void)fd; }
  // The COM port whose line is the terminal the door was started on, 0
  // when none (ComPortOnOwnTerminal of pc.h).
  virtual int ComPortOnTerminal() { return 0; }
  // What the door tells of its node and caller (NodeStatus of pc.h); by
  // default nothing keeps it.
  virtual void NoteNodeStatus(int16_t node, const char* caller, int callerLength, int16_t minutesOn,
                              int16_t minutesLeft, const char* doing) {
    (void)node, (void)caller, (void)callerLength, (void)minutesOn, (void)minutesLeft, (void)doing;
  }
  // The call log (CallLogCaller and CallLogStart of pc.h, and at the end of
  // the program how the call ended and the exit code); by default nothing
  // keeps it.
  virtual void NoteCaller(int16_t node, const char* caller, int callerLength) {
    (void)node, (void)caller, (void)callerLength;
  }
  virtual void NoteCallStart(int16_t port) { (void)port; }
  virtual void NoteCallEnd(CallEnd how, uint16_t exitCode) { (void)how, (void)exitCode; }
};

Host& CurrentHost();
void SetHost(Host* host);

}  // namespace pc
