/*
 * Lets processes of one user find and talk to each other through Unix sockets named by process id,
 * in a directory closed to other users. The directory functions return a checked path, SocketPath
 * and DoorSockets turn it into socket paths, and Listen and Connect turn those into descriptors
 * for SendMessage and ReceiveMessage. Nothing is kept here between calls: the file system and the
 * kernel hold all the state. A stale name is one whose process is gone or whose socket refuses
 * connections.
 */
#include "pc/linux/rendezvous.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <limits>
#include <utility>

#include "pc/linux/rendezvous_messages.h"

namespace pc::rendezvous {
namespace {

// SocketPath writes this prefix and DoorPid parses it, so the two must agree on it.
constexpr const char* kPrefix = "door-";

// Uses lstat, so a symbolic link is judged itself and fails the directory test, wherever it
// points. `absent` is written only when lstat fails, so the caller sets it beforehand.
bool SafeDirectory(const std::string& path, std::string& problem, bool* absent) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (absent != nullptr) *absent = errno == ENOENT;
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = path + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    problem = path + " belongs to another user";
    return false;
  }
  // Any group or other bit refuses the directory: 0700 & 077 is 0 and passes, 0750 leaves 050 and
  // does not.
  if ((st.st_mode & 077) != 0) {
    problem = path + " is open to other users (its mode must be 0700)";
    return false;
  }
  return true;
}

// The path must leave room for its terminating zero: with the 108 bytes of sun_path on Linux, 107
// characters fit and 108 are refused rather than cut short.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// SOCK_SEQPACKET keeps message boundaries, so one sendmsg arrives as one recvmsg and no framing is
// needed.
UniqueFd NewSocket() { return UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)); }

// Any user can create names in /tmp, so the name proves nothing about the owner; Checked tests
// that.
std::string TemporaryPlace() { return "/tmp/quillory-" + std::to_string(geteuid()); }

const char* RuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && runtime[0] == '/' ? runtime : nullptr;
}

// Returns the path, or an empty string with `problem` set. A directory that already exists is no
// error, but it still has to pass the same checks as a new one. Only the last path component is
// created.
std::string Checked(const std::string& path, bool create, std::string& problem, bool* absent) {
  if (absent != nullptr) *absent = false;
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = path + ": " + std::strerror(errno);
    return "";
  }
  if (!SafeDirectory(path, problem, absent)) return "";
  return path;
}

// The process id in a door socket's name (-1 when it is no door socket's).
long DoorPid(std::string_view name) {
  if (name.substr(0, std::strlen(kPrefix)) != kPrefix) return -1;
  std::string_view digits = name.substr(std::strlen(kPrefix));
  // Ten digits at most keep std::stol within a 64-bit long, where it would otherwise throw.
  // "door-1234" gives 1234; "door-" and "door-12x" give -1.
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stol(std::string(digits));
}

// No process has the id `pid` (any more): the door that had it is gone,
// and no connection is needed to tell. A process of another user with the
// id still counts (kill() says EPERM, not ESRCH).
bool ProcessGone(long pid) {
  // Signal 0 only tests for the process. An id of 0 would mean the caller's own process group and
  // a larger one would not fit pid_t, so neither is reported as gone.
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && kill(static_cast<pid_t>(pid), 0) != 0 &&
         errno == ESRCH;
}

}  // namespace

std::string PrivateDirectory(bool create, std::string& problem, bool* absent) {
  const char* runtime = RuntimeDirectory();
  return Checked(runtime != nullptr ? std::string(runtime) + "/quillory" : TemporaryPlace(), create, problem, absent);
}

// A process without XDG_RUNTIME_DIR uses the place in /tmp, so one that has the variable must look
// in both.
std::vector<std::string> Places() {
  const char* runtime = RuntimeDirectory();
  if (runtime == nullptr) return {TemporaryPlace()};
  return {std::string(runtime) + "/quillory", TemporaryPlace()};
}

std::string SafePlace(const std::string& path, std::string& problem, bool* absent) {
  return Checked(path, false, problem, absent);
}

std::string SocketPath(const std::string& directory, long pid) {
  return directory + "/" + kPrefix + std::to_string(pid);
}

// Goes by names alone; whether anything answers is left to Connect. A directory that cannot be
// opened gives an empty list.
std::vector<std::string> DoorSockets(const std::string& directory) {
  std::vector<std::pair<long, std::string>> found;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return {};
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    const long pid = DoorPid(name);
    if (pid < 0) continue;
    found.emplace_back(pid, directory + "/" + std::string(name));
  }
  closedir(dir);
  // Sorts by number, so door-9 comes before door-10, which text order would reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [pid, path] : found) paths.push_back(path);
  return paths;
}

void RemoveStaleSockets(const std::string& directory) {
  for (const std::string& path : DoorSockets(directory)) {
    const size_t slash = path.rfind('/');
    // The process test comes first because it is cheap. A living id may have been reused by an
    // unrelated process, so then a connection attempt decides; a door that is merely busy gives
    // kFailed and keeps its socket.
    const bool stale = ProcessGone(DoorPid(std::string_view(path).substr(slash + 1)));
    UniqueFd probe;
    std::string ignored;
    if (stale || Connect(path, probe, ignored) == ConnectResult::kStale) unlink(path.c_str());
  }
}

UniqueFd Listen(const std::string& path, std::string& problem) {
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    problem = path + ": the path is too long for a socket";
    return {};
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd = NewSocket();
    if (!fd.IsOpen()) {
      problem = std::string("socket: ") + std::strerror(errno);
      return {};
    }
    // Binding creates the file, and connections are refused until listen, so the mode is narrowed
    // before anyone can get through.
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // The directory keeps everyone else out meanwhile.
      if (chmod(path.c_str(), 0600) != 0 || listen(fd.Get(), 4) != 0) {
        problem = path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return {};
      }
      return fd;
    }
    const int error = errno;
    // Only a name already taken is worth a second attempt, and only once.
    if (error != EADDRINUSE || attempt > 0) {
      problem = path + ": " + std::strerror(error);
      return {};
    }
    // The name is this process's: what is there was left by an earlier
    // process with the same id, unless something still accepts on it.
    UniqueFd probe;
    std::string ignored;
    if (Connect(path, probe, ignored) == ConnectResult::kConnected) {
      problem = path + " is in use";
      return {};
    }
    unlink(path.c_str());
  }
  return {};
}

// On any failure `fd` is left closed. kStale means the name exists but nobody listens on it, and
// it leaves `problem` untouched.
ConnectResult Connect(const std::string& path, UniqueFd& fd, std::string& problem) {
  fd.Reset();
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    problem = path + ": the path is too long for a socket";
    return ConnectResult::kFailed;
  }
  // Never waits: a door that is stopped, with its queue of connections
  // full, is not answering (EAGAIN), which is not stale.
  UniqueFd s(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.IsOpen()) {
    problem = std::string("socket: ") + std::strerror(errno);
    return ConnectResult::kFailed;
  }
  if (connect(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    if (error == ECONNREFUSED) return ConnectResult::kStale;
    if (error == EAGAIN) {
      problem = path + ": the door is not answering";
      return ConnectResult::kFailed;
    }
    problem = path + ": " + std::strerror(error);
    return ConnectResult::kFailed;
  }
  if (!PeerIsThisUser(s.Get())) {
    problem = path + " is served by another user";
    return ConnectResult::kFailed;
  }
  // The descriptor stays non-blocking, so SendMessage on it fails instead of waiting when the
  // peer's queue is full.
  fd = std::move(s);
  return ConnectResult::kConnected;
}

// The kernel recorded these credentials when the peer connected or began to listen; the peer does
// not supply them itself.
bool PeerIsThisUser(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == geteuid();
}

// The text must not be empty, since ReceiveMessage takes a length of 0 as failure. The receiver
// gets its own duplicate of `passFd`; the caller still owns and closes the original.
bool SendMessage(int fd, std::string_view text, int passFd) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
  }
  for (;;) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the process.
    ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(text.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// False covers a timeout, a closed connection and a refused message alike, and leaves `text` as it
// was. A negative timeout waits without limit.
bool ReceiveMessage(int fd, std::string& text, UniqueFd* passedFd, int timeoutMs) {
  if (passedFd != nullptr) passedFd->Reset();
  for (;;) {
    struct pollfd p {fd, POLLIN, 0};
    int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    break;
  }
  // The extra byte shows up a message one byte over the limit, which would otherwise look like one
  // of exactly kMaxMessage.
  char buffer[kMaxMessage + 1];
  iovec part{buffer, sizeof buffer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Room for a few descriptors, so that extra ones are seen and closed.
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    // MSG_DONTWAIT keeps the time limit with poll, even if nothing is left to read by now.
    got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  UniqueFd kept;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The header length is taken off first: with a 16-byte header, two descriptors give (24 - 16)
    // / 4 = 2.
    size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int passed;
      std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      // Each descriptor is owned from here, so those not kept are closed at the end of the pass.
      UniqueFd received(passed);
      if (!kept.IsOpen() && passedFd != nullptr) kept = std::move(received);
    }
  }
  bool whole = got > 0 && static_cast<size_t>(got) <= kMaxMessage && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
  // Tested only after the descriptors are collected, so that `kept` closes the one that came with
  // a refused message.
  if (!whole) return false;
  text.assign(buffer, static_cast<size_t>(got));
  if (passedFd != nullptr) *passedFd = std::move(kept);
  return true;
}

}  // namespace pc::rendezvous
