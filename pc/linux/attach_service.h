// The door's side of the rendezvous: a thread that answers `quillory who`
// with this node's report and takes the terminal a `quillory attach`
// passes. The door's thread picks the terminal up at its next wait and
// draws on it; the thread never touches the machine.
//
// Only one sysop terminal at a time: a second attach is refused with the
// name of the terminal already attached. A door with a terminal of its own
// refuses every attach with the name of its console.
//
// The service lives as long as the door: its thread is never joined, so
// the one service is made once and never destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "pc/linux/rendezvous_messages.h"
#include "pc/linux/unique_fd.h"

namespace pc {

class AttachService {
 public:
  AttachService() = default;
  AttachService(const AttachService&) = delete;
  AttachService& operator=(const AttachService&) = delete;

  // Makes this door's socket and starts answering. `ownConsole` names the
  // door's own terminal (empty when it has none). `wake` is called, from
  // the service's thread, when Changed() turns true. False, with `problem`
  // saying why, when there is no safe place for the socket.
  bool Start(const std::string& ownConsole, std::function<void()> wake, std::string& problem);
  // Removes the socket (at the end of the door).
  void Stop();
  // The same, async-signal-safe, for the crash and exit paths.
  static void RemoveSocketNow();

  // What `quillory who` shows of this node. Door's thread.
  void SetStatus(int node, const char* caller, int callerLength, int minutesOn, int minutesLeft, const char* doing);
  void SetShellRunning(bool running) { shellRunning_.store(running); }
  // The door's own terminal went away: from now on a sysop may attach.
  void OwnConsoleGone();

  // The door's thread looks at these when Changed() is true.
  bool Changed() const { return changed_.load(std::memory_order_relaxed); }
  // The terminal an attach passed, once (not open when none).
  UniqueFd TakeTerminal();
  // The attach client's connection has ended (its process is gone).
  bool SysopGone();
  // The attached terminal was resized (once): it needs every cell anew.
  bool TakeRepaint();
  // The door let the attached terminal go: the client is told (when it is
  // still there) and its connection closed.
  void Detached();

 private:
  void Serve();
  void Answer(UniqueFd connection);
  void AnswerWho(int connection);
  void AnswerAttach(UniqueFd connection, UniqueFd passed);
  std::string Refusal(int passed) const;
  void EndSession(bool tell);

  UniqueFd listenFd_;
  UniqueFd eventFd_;  // wakes the service's thread
  std::string ownConsole_;
  std::function<void()> wake_;
  std::atomic<bool> changed_{false};
  std::atomic<bool> shellRunning_{false};

  std::mutex lock_;  // guards what follows
  rendezvous::NodeReport report_;
  UniqueFd pendingTerminal_;   // passed, not yet taken by the door
  UniqueFd sessionFd_;         // the attach client's connection (service thread's)
  std::string sessionWhere_;   // the attached terminal's name
  bool sessionGone_ = false;   // the client hung up
  bool repaintWanted_ = false; // the client's terminal was resized
  bool endWanted_ = false;     // the door detached
};

}  // namespace pc
