#include "pc/linux/sysop_commands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "pc/linux/cp437.h"
#include "pc/linux/rendezvous.h"
#include "pc/linux/rendezvous_messages.h"
#include "pc/linux/unique_fd.h"

namespace pc {
namespace {

using rendezvous::AttachAnswer;
using rendezvous::NodeReport;

constexpr int kAnswerWaitMs = 3000;
constexpr int kCallerColumns = 25;

int Fail(const std::string& message) {
  std::fprintf(stderr, "quillory: %s\n", message.c_str());
  return 1;
}

struct RunningDoor {
  std::string path;
  NodeReport report;
};

// The doors of this user in every place a door may use, each asked for
// its report; sockets left by doors that were killed are removed. False
// (and a message) when a place is there but not safe to use. `looked`
// names the places, for the message when no door is found.
bool FindDoors(std::vector<RunningDoor>& doors, std::string& looked) {
  const std::vector<std::string> places = rendezvous::Places();
  looked.clear();
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0) looked += i + 1 == places.size() ? " and " : ", ";
    looked += places[i];
  }
  bool safe = true;
  for (const std::string& place : places) {
    std::string problem;
    bool absent = false;
    const std::string directory = rendezvous::SafePlace(place, problem, &absent);
    if (directory.empty()) {
      if (!absent) {
        Fail(problem);
        safe = false;
      }
      continue;
    }
    for (const std::string& path : rendezvous::DoorSockets(directory)) {
      UniqueFd fd;
      rendezvous::ConnectResult result = rendezvous::Connect(path, fd, problem);
      if (result == rendezvous::ConnectResult::kStale) {
        unlink(path.c_str());
        continue;
      }
      if (result != rendezvous::ConnectResult::kConnected) {
        Fail(problem);
        continue;
      }
      RunningDoor door{path, {}};
      std::string answer;
      if (rendezvous::SendMessage(fd.Get(), rendezvous::RequestText(rendezvous::Request::kWho)) &&
          rendezvous::ReceiveMessage(fd.Get(), answer, nullptr, kAnswerWaitMs) &&
          rendezvous::ParseReport(answer, door.report)) {
        doors.push_back(door);
      }
    }
  }
  return safe;
}

std::string CallerText(const std::string& caller) {
  std::string out;
  int shown = 0;
  for (char c : caller) {
    if (shown == kCallerColumns) break;
    char utf8[4];
    out.append(utf8, static_cast<size_t>(Cp437Utf8(static_cast<uint8_t>(c), utf8)));
    ++shown;
  }
  out.append(static_cast<size_t>(kCallerColumns - shown), ' ');
  return out;
}

std::string NodeText(int node) { return node > 0 ? std::to_string(node) : std::string("-"); }

int Who() {
  std::vector<RunningDoor> doors;
  std::string looked;
  // A place that is not safe has been named; the others are still listed.
  const int code = FindDoors(doors, looked) ? 0 : 1;
  if (doors.empty()) {
    std::printf("No door is running (looked in %s).\n", looked.c_str());
    return code;
  }
  std::printf("Node  %-*s  Time On  Time Left  Doing     Process\n", kCallerColumns, "Caller");
  for (const RunningDoor& door : doors) {
    const NodeReport& r = door.report;
    std::printf("%4s  %s  %7d  %9d  %-8s  %ld\n", NodeText(r.node).c_str(), CallerText(r.caller).c_str(),
                r.minutesOn, r.minutesLeft, r.doing.c_str(), r.pid);
  }
  return code;
}

// Which door: the one with node NODE, the one with process id PID, or the
// only one.
int Choose(const std::vector<RunningDoor>& doors, const std::string& looked, int argc, char** argv,
           const RunningDoor*& chosen) {
  chosen = nullptr;
  if (doors.empty()) return Fail("no door is running (looked in " + looked + ")");
  if (argc == 2) {
    if (doors.size() == 1) {
      chosen = &doors[0];
      return 0;
    }
    return Fail("more than one door is running: name the node (quillory attach NODE; quillory who lists them)");
  }
  const bool byPid = argc == 4 && std::strcmp(argv[2], "--pid") == 0;
  const char* number = byPid ? argv[3] : argv[2];
  char* end = nullptr;
  errno = 0;
  long wanted = std::strtol(number, &end, 10);
  if ((argc != 3 && !byPid) || end == number || *end != '\0' || errno != 0 || wanted <= 0) {
    return Fail("usage: quillory attach [NODE | --pid PROCESS]");
  }
  std::vector<const RunningDoor*> matches;
  for (const RunningDoor& door : doors) {
    if (byPid ? door.report.pid == wanted : door.report.node == wanted) matches.push_back(&door);
  }
  if (matches.empty()) {
    return Fail(std::string(byPid ? "no door runs as process " : "no door runs as node ") + number +
                " (quillory who lists them)");
  }
  if (matches.size() > 1) {
    std::string pids;
    for (const RunningDoor* door : matches) pids.append(" ").append(std::to_string(door->report.pid));
    return Fail("more than one door runs as node " + std::string(number) + " (processes" + pids +
                "): name one with quillory attach --pid PROCESS");
  }
  chosen = matches[0];
  return 0;
}

int gResizePipe[2] = {-1, -1};

void OnResize(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = write(gResizePipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// True when the door let the terminal go, false when it ended.
bool WaitForTheEnd(int fd) {
  if (pipe2(gResizePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
  }
  std::string text, where;
  for (;;) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {gResizePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) {
      char drained[64];
      while (read(gResizePipe[0], drained, sizeof drained) > 0) {
      }
      rendezvous::SendMessage(fd, rendezvous::RequestText(rendezvous::Request::kRepaint));
    }
    if (fds[0].revents != 0) {
      return rendezvous::ReceiveMessage(fd, text, nullptr, 0) &&
             rendezvous::ParseAttachAnswer(text, where) == AttachAnswer::kDetached;
    }
  }
}

int Attach(int argc, char** argv) {
  // The terminal on standard input (not /dev/tty, which names a different
  // device in every process: the door reopens what it is given).
  const int terminal = STDIN_FILENO;
  struct termios saved {};
  if (!isatty(terminal) || tcgetattr(terminal, &saved) != 0) {
    return Fail("attach takes over the terminal on its standard input, and that is not a terminal");
  }
  std::vector<RunningDoor> doors;
  std::string looked;
  if (!FindDoors(doors, looked)) return 1;
  const RunningDoor* door = nullptr;
  if (int failed = Choose(doors, looked, argc, argv, door); failed != 0) return failed;
  const std::string node = "node " + NodeText(door->report.node);

  UniqueFd fd;
  std::string problem;
  if (rendezvous::Connect(door->path, fd, problem) != rendezvous::ConnectResult::kConnected) {
    return Fail(node + " has ended");
  }
  // While the door has the terminal, the terminal's keys are the door's: a
  // Ctrl-C or Ctrl-Z typed in the sysop's shell must not take this process.
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP}) std::signal(signal, SIG_IGN);
  std::string text, where;
  if (!rendezvous::SendMessage(fd.Get(), rendezvous::RequestText(rendezvous::Request::kAttach), terminal) ||
      !rendezvous::ReceiveMessage(fd.Get(), text, nullptr, kAnswerWaitMs)) {
    return Fail(node + " did not answer");
  }
  switch (rendezvous::ParseAttachAnswer(text, where)) {
    case AttachAnswer::kAttached:
      break;
    case AttachAnswer::kBusy:
      return Fail(node + " is already attached to " + where + "; only one sysop terminal at a time");
    case AttachAnswer::kOwnConsole:
      return Fail(node + " has a terminal of its own: its console is " + where);
    case AttachAnswer::kNotTerminal:
      return Fail(node + " refused: what was passed is not a terminal");
    case AttachAnswer::kCannotReopen: {
      const struct passwd* user = getpwuid(geteuid());
      const std::string name = user != nullptr ? user->pw_name : "uid " + std::to_string(geteuid());
      return Fail(node + " cannot take this terminal (" + where + "): the door's user, " + name +
                  ", may not open it (after su or sudo -u a terminal stays its first user's). Log in as " + name +
                  " on a terminal of its own (ssh, or a login) and run quillory attach there");
    }
    default:
      return Fail(node + " gave an answer this program does not understand");
  }
  // The door draws and reads keys now; this process waits for the end, and
  // asks for every cell anew when the terminal is resized.
  const bool detached = WaitForTheEnd(fd.Get());
  // The door puts the terminal back itself; a door that was killed cannot.
  tcsetattr(terminal, TCSANOW, &saved);
  const char reset[] = "\x1b[0m\x1b[?25h\x1b[?7h";
  ssize_t ignored = write(terminal, reset, sizeof reset - 1);
  (void)ignored;
  if (detached) {
    std::printf("quillory: detached from %s; the door goes on.\n", node.c_str());
  } else {
    std::printf("quillory: %s has ended.\n", node.c_str());
  }
  return 0;
}

}  // namespace

bool IsSysopCommand(int argc, char** argv) {
  return argc >= 2 && (std::strcmp(argv[1], "attach") == 0 || std::strcmp(argv[1], "who") == 0);
}

int RunSysopCommand(int argc, char** argv) {
  if (std::strcmp(argv[1], "who") == 0) {
    if (argc != 2) return Fail("usage: quillory who");
    return Who();
  }
  return Attach(argc, argv);
}

}  // namespace pc
