// A line handed over by handle: the BBS that started the door names an
// inherited descriptor (a socket with telnet already negotiated, or an open
// serial tty) and the door puts it behind a COM port, in place of whatever
// QUILLORY_COMn gave that port. The lines are made by the same code as
// QUILLORY_COMn's: a socket as fd:N, a tty as a tty path, opened anew
// through /proc/self/fd so that the BBS's own descriptor (its flags, its
// place in the file table) is left exactly as the BBS holds it. The
// options of the port's QUILLORY_COMn (",utf8", ",raw", ",telnet",
// ",irq=N") apply to the line handed over; "door32" there stands for it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/linux/serial_lines.h"
#include "pc/pc.h"

namespace {

bool DescriptorOpen(int fd) { return fcntl(fd, F_GETFL) != -1; }

bool IsSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

}  // namespace

int AttachComHandle(int16_t port, int32_t handle, ComHandleKind kind) {
  if (port < 1 || port > 4) return DosInvalidFunction;
  if (handle < 0 || !DescriptorOpen(handle)) return DosInvalidHandle;
  std::string setting;
  if (kind == ComHandleKind::Socket) {
    if (!IsSocket(handle)) return DosUnknownMedia;
    setting = "fd:" + std::to_string(handle);
  } else {
    if (!isatty(handle)) return DosUnknownMedia;
    setting = "/proc/self/fd/" + std::to_string(handle);
    // Opened once here to tell a tty the door's user may not open from one
    // that fails for another reason.
    int probe = open(setting.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return errno == EACCES || errno == EPERM ? DosAccessDenied : DosGeneralFailure;
    close(probe);
  }
  // The options the sysop gave the port's variable (",utf8", say) apply to
  // the line handed over.
  const std::string variable = "QUILLORY_COM" + std::to_string(port);
  if (const char* given = std::getenv(variable.c_str())) setting += pc::linux_lines::LineOptionsOf(given);
  std::string error;
  if (!pc::linux_lines::ConfigureLine(port, setting, error)) {
    const std::string note = "COM" + std::to_string(port) + ": the line of handle " + std::to_string(handle) +
                             " cannot be had: " + error;
    pc::AddExitNote(note.c_str());
    return DosGeneralFailure;
  }
  return 0;
}
