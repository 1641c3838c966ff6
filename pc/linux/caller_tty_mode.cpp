#include "pc/linux/caller_tty_mode.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "pc/linux/tty_device.h"

namespace pc::linux_lines {
namespace {

// One slot for each of the four COM ports' lines, and for a line whose
// input and output are two terminals.
constexpr int kSlots = 8;

struct SavedMode {
  std::atomic<int> fd{-1};  // set once the settings below are complete
  dev_t device = 0;
  struct termios settings {};
};
SavedMode gSaved[kSlots];

// With SIGTTOU blocked, so that a door outside the terminal's foreground
// is not stopped by its own tcsetattr.
int SetSettings(int fd, const struct termios& settings) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  const int result = tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

bool MakeCallerTerminalRaw(int fd) {
  const dev_t device = TerminalDevice(fd);
  if (device == 0) return false;
  SavedMode* free = nullptr;
  for (SavedMode& slot : gSaved) {
    if (slot.fd.load() >= 0 && slot.device == device) return true;
    if (free == nullptr && slot.fd.load() < 0) free = &slot;
  }
  struct termios settings {};
  if (free == nullptr || tcgetattr(fd, &settings) != 0) return false;
  struct termios raw = settings;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (SetSettings(fd, raw) != 0) return false;
  free->device = device;
  free->settings = settings;
  free->fd.store(fd);
  return true;
}

void RestoreCallerTerminals() {
  for (SavedMode& slot : gSaved) {
    const int fd = slot.fd.exchange(-1);
    // Now, not after the output has drained: a caller who is gone reads
    // nothing more.
    if (fd >= 0) SetSettings(fd, slot.settings);
  }
}

}  // namespace pc::linux_lines
