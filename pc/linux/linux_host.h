// The PC's host on Linux: the sysop's terminal (screen and keys), the
// clock, signals, programs run on the terminal, and the final end.
// Headless when there is no controlling terminal, when it is the caller's
// line, or when another door shows it: nothing is drawn, no key ever
// arrives, and the standard-output copy goes to standard error (unless
// standard error is the caller's line or another door's console).
#pragma once

#include <cstdint>
#include <string>

#include <poll.h>

#include "pc/core/host.h"
#include "pc/linux/attach_service.h"
#include "pc/linux/key_decoder.h"
#include "pc/linux/log_text.h"
#include "pc/linux/screen_renderer.h"
#include "pc/linux/terminal.h"
#include "pc/linux/tty_device.h"

namespace pc {

class LinuxHost : public Host {
 public:
  // Opens the controlling terminal (raw mode) and installs the signals.
  LinuxHost();
  ~LinuxHost() override;

  LocalDateTime Now() override;
  uint32_t BiosTickCount() override;
  int TickReadsPerClockRead() const override { return kTickReadsPerClockRead; }
  uint64_t MonotonicMicros() override;
  void Sleep(uint32_t ms) override;
  void WaitForInput(uint32_t maxMs) override;
  void WakeForLineInput() override;

  bool KeyWaiting() override;
  uint8_t ReadKey() override;
  bool PeekKey(uint8_t& first, uint8_t& second) override;

  void Present() override;
  void Beep() override;
  bool HasTerminal() override;
  void StdOutCopy(const char* text, int length) override;
  int ReadLine(char* line, int capacity, int* length) override;

  int RunProgram(const char* program, const char* commandTail) override;

  int TakePendingEnd() override;

  // The last screen drawn, the cursor where the console's cursor is and
  // shown, the terminal's own colours and settings back.
  void PutBackTerminal() override;
  bool ExplainsFileErrors() override { return true; }
  [[noreturn]] void Exit(int code) override;

  // Draws what video memory holds now (changed cells only).
  void Draw();

  void NoteNodeStatus(int16_t node, const char* caller, int callerLength, int16_t minutesOn,
                      int16_t minutesLeft, const char* doing) override;
  void WriteExitNote(const char* note) override;
  void NoteLineTerminal(int port, uint64_t device) override;
  void NoteLineDescriptor(int fd) override;
  int ComPortOnTerminal() override { return portOnTerminal_; }
  // The log of calls (call_log.cpp).
  void NoteCaller(int16_t node, const char* caller, int callerLength) override;
  void NoteCallStart(int16_t port) override;
  void NoteCallEnd(CallEnd how, uint16_t exitCode) override;

 private:
  // How often Present draws while output runs.
  static constexpr uint64_t kPresentIntervalMicros = 8000;
  // How often the pending-end test looks at the terminal for a Ctrl-C while
  // the door is busy (writing, say) and reads no keys.
  static constexpr uint64_t kBreakPollIntervalMicros = 10000;
  // Present and the pending-end test run for every character written; the
  // clock for their intervals is read at every so many calls only. (Every
  // wait draws and reads the terminal itself, so nothing is left behind.)
  static constexpr uint32_t kClockLookEvery = 16;

  // The tick count from the clock; pc/core holds it for this many reads.
  uint32_t ReadBiosTickCount();
  static constexpr int kTickReadsPerClockRead = 16;

  // Waits as poll(fds, 2, timeout) would, on the wake descriptor (fds[0])
  // and the terminal (fds[1], -1 for none), through the epoll set: the
  // terminal's wait queues are joined once, not at every wait (a door
  // waiting at its menu waits every tick).
  int WaitOn(struct pollfd (&fds)[2], int timeout);
  static constexpr uint32_t kWakeTag = 0;
  static constexpr uint32_t kTerminalTag = 1;
  int waitSet_ = -1;

  // Reads and decodes what the terminal has.
  void ReadTerminal();
  // An ESC that waited long enough stands alone; returns the ms left to wait
  // for it (-1 none).
  int ExpireEscape();
  void HandleSignalWake();
  void TerminalGone();
  // Poll timeout in ms until `deadline` (monotonic micros), rounded up.
  int MillisUntil(uint64_t deadline);
  int ReadStdInLine(char* line, int capacity, int* length);
  // Around a program run on the sysop's terminal: the terminal as the
  // program expects it, then the door's again.
  void HandTerminalToProgram();
  void TakeTerminalBack();

  Terminal terminal_;
  // The terminal the door was started on (its device number, 0 none),
  // whether or not it became the console; the COM port whose line it is.
  uint64_t ownTerminal_ = 0;
  int portOnTerminal_ = 0;
  // Standard error's terminal device (0 when it is no terminal), and
  // whether standard error is left alone: it is the caller's line, or the
  // console of another door.
  uint64_t stderrDevice_ = 0;
  bool stderrQuiet_ = false;
  // One terminal, one door: held while the door's own terminal is its
  // console.
  ConsoleLock consoleLock_;
  // Why no sysop terminal can attach (empty when one can).
  std::string attachProblem_;
  // Writes a line on standard error unless it is left alone.
  void WriteStandardError(const std::string& line);
  // The terminal's colours and modes as the sysop's shell expects them.
  static constexpr const char* kTerminalReset = "\x1b[0m\x1b[?25h\x1b[?7h";
  // Before the terminal is handed back (the end, a program run on it), what
  // it has not taken yet is sent while it takes it: given up after this
  // long without progress, or this long in all (a stalled terminal holds no
  // end; a slow one still gets the last screen).
  static constexpr int kDrainStallMs = 500;
  static constexpr int kDrainTotalMs = 3000;
  static constexpr uint64_t kBeepIntervalMicros = 250000;
  static constexpr int kBeepBurst = 3;
  int beepsLeft_ = kBeepBurst;
  uint64_t lastBeep_ = 0;
  bool hasTerminal_ = false;
  KeyDecoder decoder_;
  LogText logText_;  // the standard-output copy, headless, as UTF-8 text lines
  uint64_t escapeSince_ = 0;
  std::string keys_;  // PC key bytes not yet read
  bool drawnValid_ = false;
  uint32_t drawnWrites_ = 0;  // VideoWriteCount() when drawn_ was taken or last found equal
  uint64_t lastDraw_ = 0;
  uint64_t lastBreakPoll_ = 0;
  // The last wait's poll saw nothing from the terminal (cleared by the key
  // poll that follows it).
  bool terminalQuiet_ = false;
  uint32_t presentCalls_ = 0;

  // A sysop terminal attached with `quillory attach` (attached_terminal.cpp):
  // while attached_ it is terminal_, and hasTerminal_ is set.
  void StartAttachService();
  void AttachChanged();
  void DetachTerminal();
  // The count of bytes before the detach key (Ctrl-]), n when none.
  static int BytesBeforeDetachKey(const unsigned char* bytes, int n);
  AttachService attach_;
  bool attached_ = false;

  // The two screens last, after the members that every wait reads (a
  // waiting door touches fewer pages of this object at each tick).
  TerminalView view_;
  // What the last draw put on the terminal, when drawnValid_.
  ScreenImage drawn_;
};

}  // namespace pc
