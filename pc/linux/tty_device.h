// Which terminal device a descriptor is, so that the door can tell the
// caller's line from its own terminal, and the terminal's lock that lets
// only one door at a time take a terminal as its console.
#pragma once

#include <sys/types.h>

#include <string>

namespace pc {

// The device number of the terminal behind `fd`: the real terminal's for a
// descriptor opened as /dev/tty (which names every process's own), 0 when
// `fd` is no terminal or not open.
dev_t TerminalDevice(int fd);

// The device number of the character device at `path` (the real terminal's
// for /dev/tty), 0 when it is none.
dev_t TerminalDeviceAt(const std::string& path);

// The device node of terminal `device` (/dev/pts/N for a pty), empty when
// it cannot be told.
std::string TerminalDeviceNode(dev_t device);

// One terminal, one door: the door that takes a terminal as its console
// holds a lock on the terminal's device for as long as it runs. The kernel
// lets it go when the door's process ends, however it ends (kill -9
// included), and a program the door runs does not inherit it.
class ConsoleLock {
 public:
  ConsoleLock() = default;
  ~ConsoleLock() { Release(); }
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;

  // Takes the lock of terminal `device`. False when another process holds
  // it: `holder` is then that process (0 when it cannot be told). A
  // terminal whose device node cannot be opened is taken without a lock.
  bool Take(dev_t device, pid_t& holder);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace pc
