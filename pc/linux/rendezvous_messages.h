// The messages on a door's rendezvous socket, one per packet: the sysop's
// client asks "who" (the door answers with one node report) or "attach"
// (with its terminal passed along; the door answers whether it took it),
// and while attached sends "repaint" when its terminal was resized.
// Everything read from the socket is parsed here, strictly: a message that
// is not exactly one of these forms is refused.
#pragma once

#include <string>
#include <string_view>

namespace pc::rendezvous {

// The largest message either side sends or accepts.
constexpr size_t kMaxMessage = 1024;

enum class Request { kInvalid, kWho, kAttach, kRepaint };
Request ParseRequest(std::string_view message);
std::string_view RequestText(Request request);  // "who", "attach", "repaint"

// One running door, as `quillory who` lists it.
struct NodeReport {
  int node = 0;          // 0 while the door has not said (still starting)
  long pid = 0;
  int minutesOn = 0;
  int minutesLeft = 0;
  std::string doing;     // lower-case letters only
  std::string caller;    // code page 437 bytes, no controls
};

// "node N PID ON LEFT DOING CALLER" with tabs between the fields; controls
// in the caller's name become '?', a doing that is not plain lower-case
// letters becomes "unknown".
std::string FormatReport(const NodeReport& report);
// False for anything that is not such a message (numbers out of range, a
// field missing or too many, controls in the name).
bool ParseReport(std::string_view message, NodeReport& report);

// The door's answer to "attach".
enum class AttachAnswer {
  kInvalid,
  kAttached,     // the door draws on the terminal now
  kBusy,         // another sysop terminal is attached (`where` names it)
  kOwnConsole,   // the door has a terminal of its own (`where` names it)
  kNotTerminal,  // what was passed is not a terminal
  kCannotReopen, // the door's user may not open that terminal (`where` names it)
  kDetached,     // sent when the door lets the terminal go (the door goes on)
};
std::string FormatAttachAnswer(AttachAnswer answer, std::string_view where = {});
AttachAnswer ParseAttachAnswer(std::string_view message, std::string& where);

}  // namespace pc::rendezvous
