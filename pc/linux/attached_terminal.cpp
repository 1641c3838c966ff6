// A sysop terminal attached to a door that has none (`quillory attach`):
// the terminal passed through the rendezvous becomes the door's console
// until the sysop detaches (Ctrl-], or the terminal or the client goes).
// It is reopened as a description of the door's own, in raw mode, and
// written without ever waiting (as every sysop terminal is), so a terminal
// that stops reading loses frames and never holds up the door or its caller.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pc/linux/linux_host.h"
#include "pc/linux/unique_fd.h"
#include "pc/linux/tty_device.h"

namespace pc {
namespace {

constexpr unsigned char kDetachKey = 0x1D;  // Ctrl-]

// The name of the terminal behind `fd` (opened as /dev/tty, which names
// every process's own terminal).
std::string ConsoleName(int fd) {
  const std::string node = TerminalDeviceNode(TerminalDevice(fd));
  return node.empty() ? "/dev/tty" : node;
}

}  // namespace

void LinuxHost::StartAttachService() {
  std::string console;
  if (hasTerminal_) console = ConsoleName(terminal_.Fd());
  std::string problem;
  if (!attach_.Start(console, [this] { WakeForLineInput(); }, problem)) attachProblem_ = problem;
}

void LinuxHost::NoteNodeStatus(int16_t node, const char* caller, int callerLength, int16_t minutesOn,
                               int16_t minutesLeft, const char* doing) {
  attach_.SetStatus(node, caller, callerLength, minutesOn, minutesLeft, doing);
}

int LinuxHost::BytesBeforeDetachKey(const unsigned char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    if (bytes[i] == kDetachKey) return i;
  }
  return n;
}

void LinuxHost::AttachChanged() {
  const UniqueFd passed = attach_.TakeTerminal();
  if (passed.IsOpen()) {
    bool taken = false;
    if (!hasTerminal_) {
      // A description of its own, so that its flags (non-blocking) are the
      // door's alone and the sysop's shell gets the terminal back as it was.
      const std::string path = "/proc/self/fd/" + std::to_string(passed.Get());
      if (terminal_.Open(path.c_str())) {
        taken = terminal_.EnterRawMode();
        if (!taken) terminal_.Close();
      }
    }
    if (taken) {
      hasTerminal_ = true;
      attached_ = true;
      decoder_.Reset();
      view_ = TerminalView{};  // the whole screen at once
    } else if (!attached_) {
      attach_.Detached();
    }
  }
  if (attach_.TakeRepaint() && attached_) view_ = TerminalView{};
  if (attached_ && attach_.SysopGone()) DetachTerminal();
}

void LinuxHost::DetachTerminal() {
  // The door's last screen stays on the terminal; the cursor goes below
  // it, and the terminal's own colours and settings come back.
  std::string last = CursorMove(view_.column, view_.row, 1, kScreenRows);
  last += "\x1b[0m\x1b[?25h\x1b[?7h\r\n";
  terminal_.Write(last);
  terminal_.Close();
  hasTerminal_ = false;
  attached_ = false;
  decoder_.Reset();
  view_ = TerminalView{};
  attach_.Detached();
}

}  // namespace pc
