// Signals on the Linux host: SIGINT plays the PC's Ctrl-Break (the program
// ends with 255 at the next console operation); SIGHUP, SIGTERM and every
// other signal whose default would end the process (SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU,
// the real-time signals) end the program with 0 through the exit chain, so
// the terminal is put back and the shut-down runs; SIGWINCH and SIGCONT
// repaint the sysop's screen. SIGPIPE is ignored: a write to a vanished
// caller fails instead and is carrier loss, never an end of its own.
// SIGXFSZ is caught and does nothing: a write past the file-size limit
// fails as a full disk does. The handlers only record and count up an
// eventfd, so that a poll() on WakeFd() wakes at once.
#pragma once

namespace pc::linux_signals {

// Installs the handlers (once). `crashRestore` runs, async-signal-safe,
// before a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) takes the
// process, to give the terminal back.
void Install(void (*crashRestore)());

// Readable after a handled signal or a Wake(); DrainWake empties it. Wake
// is async-signal-safe and may be called from any thread (the serial lines
// wake the door's thread through it when something arrives).
int WakeFd();
void DrainWake();
void Wake();

// A pending end: 255 Ctrl-Break, 0 hang-up or terminate; the first one
// recorded wins until it is taken. RequestEnd may be called from anywhere.
void RequestEnd(int code);
bool EndPending();
int TakePendingEnd();  // -1 when none
// The signal that first asked for an end (0 when none did), for the log.
int EndSignal();

// True once after SIGWINCH or SIGCONT: the terminal needs a full repaint.
bool TakeRepaint();

// While a program runs on the sysop's terminal its Ctrl-C and Ctrl-\ are
// its own: a SIGINT or SIGQUIT then does not end the door.
void SetProgramRunning(bool running);

}  // namespace pc::linux_signals
