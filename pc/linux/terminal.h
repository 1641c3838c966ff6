// The sysop's terminal: the controlling terminal (/dev/tty), never the
// caller's descriptor. Its settings are saved when it is opened, it runs in
// raw mode while the door runs, and the saved settings are put back at
// every end (and around a program run on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <termios.h>

namespace pc {

class Terminal {
 public:
  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Opens the terminal at `path` and saves its settings; false when there
  // is none (the door then runs headless).
  bool Open(const char* path = "/dev/tty");
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Raw mode: no echo, no line editing, no signals from keys (Ctrl-C comes
  // as byte 3), no flow control; output processing stays as it was, so
  // text written by others after the end still reads right.
  bool EnterRawMode();
  // The settings saved at Open.
  void RestoreMode();

  // The terminal's size in columns and rows; false (and nothing changed)
  // when it does not tell one.
  bool WindowSize(int& columns, int& rows) const;

  // Writes without ever waiting: what the terminal cannot take at once (a
  // terminal that is slow, paused or no longer read) is kept, up to a
  // bound past which more is dropped, and sent first by the next write or
  // Backlogged(). False when the terminal is gone (hung up, closed).
  bool Write(std::string_view bytes);
  // Reads what is there without waiting: the count, 0 for nothing, -1 when
  // the terminal is gone.
  int Read(unsigned char* buffer, size_t capacity);

  // Sends what is kept; true while some of it still waits (the caller then
  // skips a frame instead of waiting).
  bool Backlogged();
  // Before the terminal is handed on (at the end, to a program): sends what
  // is kept, waiting while the terminal takes it, and gives up once it has
  // taken nothing for `stallMs` or after `totalMs` in all. What is left then
  // is dropped with the terminal's own output queue, so that `last` (a
  // colour and mode reset) still reaches the terminal. True when everything
  // went out.
  bool Drain(std::string_view last, int stallMs, int totalMs);

  // Puts the settings back and closes (leaving the wait set first).
  void Close();

  // The host's waits sleep on one epoll set: the terminal joins it once
  // (with `tag` as its event data) instead of being polled at every wait,
  // and leaves it before its descriptor is closed. False when it cannot.
  bool JoinWaitSet(int waitSet, uint32_t tag);
  void LeaveWaitSet();
  bool InWaitSet() const { return waitSet_ >= 0; }

  // For crash and exit paths, async-signal-safe: resets colours, shows the
  // cursor, turns autowrap back on and puts back the saved settings of the
  // terminal in raw mode, if any.
  static void EmergencyRestore();

 private:
  int fd_ = -1;
  int waitSet_ = -1;  // the epoll set the descriptor is in, -1 none
  bool raw_ = false;
  struct termios saved_ {};
  std::string kept_;  // bytes the terminal has not taken yet
};

}  // namespace pc
