// Where a door and the sysop's `quillory attach` / `quillory who` meet: a
// directory only the user can reach ($XDG_RUNTIME_DIR/quillory, else
// /tmp/quillory-UID), owned by the user with mode 0700, and in it one unix
// socket per running door, door-PID, mode 0600. Both ends check the other's
// user with the kernel's peer credentials (SO_PEERCRED).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "pc/linux/unique_fd.h"

namespace pc::rendezvous {

// The private directory, created (0700) when `create` and it is absent.
// Empty, with `problem` saying why, when there is none or it is not safe
// (not a directory, a symbolic link, someone else's, reachable by others);
// `absent` (when not null) then tells whether it simply does not exist.
std::string PrivateDirectory(bool create, std::string& problem, bool* absent = nullptr);
// Every place a door of this user may use, the private directory first:
// $XDG_RUNTIME_DIR/quillory and /tmp/quillory-UID (a BBS started without a
// login session has no XDG_RUNTIME_DIR, while the sysop's own shell has
// one), or /tmp/quillory-UID alone when XDG_RUNTIME_DIR is not set.
std::vector<std::string> Places();
// `path` when it is a directory safe to use, else empty with `problem`
// and `absent` as for PrivateDirectory. Nothing is created.
std::string SafePlace(const std::string& path, std::string& problem, bool* absent = nullptr);

// The socket of the door with process id `pid` in `directory`.
std::string SocketPath(const std::string& directory, long pid);
// The door sockets in `directory` (full paths), in process order.
std::vector<std::string> DoorSockets(const std::string& directory);
// Removes the sockets in `directory` of doors that no longer run. One whose
// process id no process has any more is removed at once; one whose id a
// process has (that door, or a later process given the same id) only when
// nothing accepts on it. The socket of a running door is never removed.
void RemoveStaleSockets(const std::string& directory);

// Binds and listens on `path` (mode 0600). A socket left there by a door
// that no longer runs (nothing accepts on it) is replaced. Not open on
// failure.
UniqueFd Listen(const std::string& path, std::string& problem);

enum class ConnectResult { kConnected, kStale, kFailed };
// Connects to a door's socket; the door must run as this user. A socket
// that nothing listens on any more is stale (`quillory who` removes it).
ConnectResult Connect(const std::string& path, UniqueFd& fd, std::string& problem);

// The peer of a connected unix socket runs as this process's user.
bool PeerIsThisUser(int fd);

// One message, with a descriptor passed along when `passFd` >= 0.
bool SendMessage(int fd, std::string_view text, int passFd = -1);
// Waits up to `timeoutMs` (-1 for ever) for one message. False on end of
// connection, time-out or error. A descriptor passed with it is returned
// in `passedFd` when that is not null, else closed; any further ones are
// closed.
bool ReceiveMessage(int fd, std::string& text, UniqueFd* passedFd, int timeoutMs);

}  // namespace pc::rendezvous
