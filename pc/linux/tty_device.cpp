/*
 * Turns descriptors and paths into terminal device numbers, and those back into device nodes, so
 * that one process at a time can hold a terminal. TerminalDevice and TerminalDeviceAt look through
 * /dev/tty to the terminal it stands for. ConsoleLock::Take finds the node of such a number and
 * puts a record lock on it; the lock lasts while fd_ stays open, until Release closes it.
 */
#include "pc/linux/tty_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "pc/linux/unique_fd.h"

namespace pc {

// Pty slaves span majors 136 to 143 with 256 numbers each: major 137, minor 4 is /dev/pts/260.
std::string TerminalDeviceNode(dev_t device) {
  const unsigned int major = ::major(device), minor = ::minor(device);
  constexpr unsigned int kPtySlaveMajor = 136, kPtySlaveMajors = 8;
  if (major >= kPtySlaveMajor && major < kPtySlaveMajor + kPtySlaveMajors) {
    return "/dev/pts/" + std::to_string((major - kPtySlaveMajor) * 256 + minor);
  }
  std::ifstream uevent("/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/uevent");
  for (std::string line; std::getline(uevent, line);) {
    if (line.rfind("DEVNAME=", 0) == 0) return "/dev/" + line.substr(8);
  }
  return "";
}

dev_t TerminalDevice(int fd) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !isatty(fd)) return 0;
  // /dev/tty (5,0) stands for the process's own terminal: the kernel tells
  // which one it is.
  unsigned int real = 0;
  if (status.st_rdev == makedev(5, 0) && ioctl(fd, TIOCGDEV, &real) == 0) {
    return makedev(::major(real), ::minor(real));
  }
  return status.st_rdev;
}

dev_t TerminalDeviceAt(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
  if (status.st_rdev != makedev(5, 0)) return status.st_rdev;
  // stat tells only 5,0 here, so the node must be opened before TerminalDevice can ask for the
  // real one.
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  return fd.IsOpen() ? TerminalDevice(fd.Get()) : 0;
}

bool ConsoleLock::Take(dev_t device, pid_t& holder) {
  Release();
  holder = 0;
  const std::string node = TerminalDeviceNode(device);
  if (node.empty()) return true;
  UniqueFd fd(open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return true;
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0 || status.st_rdev != device) return true;
  // A record lock: it names its holder to the door that finds it taken,
  // and a child the door starts (the shell) does not hold it.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd.Get(), F_SETLK, &lock) == 0) {
    fd_ = fd.Release();
    return true;
  }
  struct flock found {};
  found.l_type = F_WRLCK;
  found.l_whence = SEEK_SET;
  // If the lock was let go between the two calls, F_GETLK reports F_UNLCK: holder stays 0 and the
  // result is still false.
  if (fcntl(fd.Get(), F_GETLK, &found) == 0 && found.l_type != F_UNLCK) holder = found.l_pid;
  return false;
}

void ConsoleLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace pc
