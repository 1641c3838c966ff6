/*
 * Plays the BBS's part around one run of the door. WriteDropFile has to come first, since it
 * leaves the caller's data where the door will read it. The two Take methods work on the live
 * process through /proc and pidfds, so they belong between the door's start and its end. The
 * descriptor they hold lets the later checks talk to the caller over the same line. Failures come
 * back as text or as an AssertionResult, so the calling test decides how to stop.
 */
#include "tests/harness/bbs_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/harness/drop_files.h"
#include "tests/harness/screen_checks.h"

#ifndef QUILLORY_BINARY
#error "QUILLORY_BINARY names the door binary under test"
#endif

namespace harness {
namespace {

// An empty dropDir must not yield "/USERS", which would point at the root directory; "NODE1" gives
// "NODE1/USERS".
std::string Prefixed(const std::string& dropDir, const std::string& name) {
  return dropDir.empty() ? name : dropDir + "/" + name;
}

std::vector<std::string> Filler(int count, const std::string& text) {
  return std::vector<std::string>(static_cast<size_t>(count), text);
}

// Joins the parts in the order given, so a run of filler lines can stand between named fields
// without shifting those that follow.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A fixed-width, blank-padded text field of a PCBoard record.
void PutField(std::string& record, size_t offset, size_t width, const std::string& text) {
  // Cutting and then padding makes the field exactly `width` bytes, so the replacement never
  // changes the record's length and later offsets stay valid.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

// Low byte first: 45 is stored as 2D 00, and 300 (0x012C) as 2C 01. Bits above the sixteenth are
// dropped.
void PutWord(std::string& record, size_t offset, int value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Between fork and exec the child's exe link still names the program that forked it, so a match
// with the door binary shows that the exec is done.
bool DoorProgramRuns(pid_t door) {
  char exe[4096];
  std::string link = "/proc/" + std::to_string(door) + "/exe";
  ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  // readlink writes no terminator; the byte held back from its size leaves room for this one.
  exe[n] = '\0';
  // The kernel's link is an absolute, resolved path, so the configured name has to be resolved too
  // before the two can be compared. A name that cannot be resolved counts as not running.
  char* want = realpath(QUILLORY_BINARY, nullptr);
  bool same = want != nullptr && std::strcmp(exe, want) == 0;
  std::free(want);
  return same;
}

// Looks once before testing the deadline, so even a guard of 0 succeeds when the program already
// runs.
bool WaitForDoorProgram(pid_t door, int guardMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (!DoorProgramRuns(door)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

// WriteDropFile and BbsRate branch on the keyword, so it must match their spelling exactly; an
// unknown one writes no file.
const BbsType kBbsTypes[7] = {
    {"Gap", "GAP", "ANNA SMITH"},       {"Rbbs", "RBBS", "JOHN DOE"},
    {"Wildcat", "WC", "MARY MAJOR"},    {"Spitfire", "SF", "SAM SPADE"},
    {"Wwiv", "WWIV", "ALICE COOPER"},   {"Tribbs", "TRIBBS", "TOM TRIBBS"},
    {"PcBoard", "PCB", "PETER PCBOARD"},
};

std::string BbsRate(const BbsType& type) {
  // The std::string makes this a comparison of characters; two plain pointers would compare
  // addresses.
  return std::string(type.keyword) == "WC" ? "(19200)" : "(38400)";
}

void WriteDropFile(const ScratchDir& dir, const BbsType& type, const std::string& dropDir, int minutes,
                   const std::string& userName, bool ansi) {
  const std::string kw = type.keyword;
  const std::string name = userName.empty() ? type.userName : userName;
  const std::string left = std::to_string(minutes);
  // Splits at the first blank: "ANNA SMITH" gives "ANNA" and "SMITH". A single word becomes the
  // first name and leaves the last name empty.
  const std::string first = name.substr(0, name.find(' '));
  const std::string last = name.find(' ') == std::string::npos ? "" : name.substr(name.find(' ') + 1);
  if (kw == "GAP") {
    DropCaller caller;
    caller.name = name;
    caller.minutes = left;
    caller.graphics = ansi ? "GR" : "NG";
    dir.Write(Prefixed(dropDir, "DOOR.SYS"), DoorSysText(caller));
  } else if (kw == "RBBS") {
    dir.Write(Prefixed(dropDir, "DORINFO1.DEF"),
              JoinLines({"QUILLORY BBS", "SYSOP", "NAME", "COM1", "38400 BAUD,N,8,1", "0", first, last,
                         "SPRINGFIELD, IL", "1", "30", left}));
  } else if (kw == "WC") {
    dir.Write(Prefixed(dropDir, "CALLINFO.BBS"),
              JoinLines(Concat({{name, "4", "SPRINGFIELD, IL", "30", left, "COLOR", "PASSWORD", "0", "12",
                                 "0", "0", "0", "0", "10:00", "10:00", "03/07/95"},
                                {"217-555-0100"},
                                Filler(11, "0"),
                                {"COM1", "03/06/95", "7", "0", "MNP/V42", "Y", "1"}})));
  } else if (kw == "SF") {
    dir.Write(Prefixed(dropDir, "SFDOORS.DAT"),
              JoinLines(Concat({{"17", name, "PASSWORD", first, "38400", "1", left, "36000",
                                 "C:\\SF\\", "TRUE", "30"},
                                Filler(9, "0"),
                                {"TRUE", "FALSE", "FALSE", "1"}})));
  } else if (kw == "WWIV") {
    // This format takes the time left in seconds: 45 minutes are written as 2700.
    dir.Write(Prefixed(dropDir, "CHAIN.TXT"),
              JoinLines(Concat({{"1", "ACE", name, "", "21", "M", "0", "03/06/95", "80", "25", "30", "0",
                                 "0", "1", "1", std::to_string(minutes * 60), "C:\\WWIV\\GFILES\\",
                                 "C:\\WWIV\\DATA\\", "LOG.TXT", "38400", "1"}})));
  } else if (kw == "TRIBBS") {
    dir.Write(Prefixed(dropDir, "TRIBBS.SYS"),
              JoinLines({"1", name, "PASSWORD", "30", "N", "Y", left, "217-555-0100", "SPRINGFIELD, IL",
                         "01/01/70", "1", "1", "38400", "38400", "Y", "Y", "QUILLORY BBS", "SYSOP",
                         "TOMMY"}));
  } else if (kw == "PCB") {
    // Both PCBoard files are fixed-size records without line ends, 128 and 400 bytes here;
    // whatever is not set below stays blank.
    std::string sys(128, ' ');
    PutField(sys, 0, 2, "-1");
    PutField(sys, 2, 2, " 0");
    sys[10] = '1';
    sys[11] = 'Y';
    PutField(sys, 18, 5, "38400");
    PutWord(sys, 23, 1);
    PutField(sys, 25, 10, first);
    PutField(sys, 84, 25, name);
    PutWord(sys, 109, minutes);
    // A raw byte of value 1, unlike the digit characters around it; the 30 in the USERS record is
    // raw as well.
    sys[111] = 1;
    sys[125] = '1';
    dir.Write(Prefixed(dropDir, "PCBOARD.SYS"), sys);
    std::string user(400, ' ');
    PutField(user, 0, 25, name);
    PutField(user, 25, 24, "SPRINGFIELD, IL");
    PutField(user, 49, 12, "PASSWORD");
    PutField(user, 61, 13, "217-555-0100");
    user[107] = 30;
    dir.Write(Prefixed(dropDir, "USERS"), user);
  }
}

std::string Sgr(int foreground, int background) {
  // PC colours count blue as 1 and red as 4, ANSI the other way round, so this string maps the low
  // three bits. Sgr(14) is bright (14 >= 8) with 14 & 7 = 6, digit 3: ESC[0;1;33;40m. The leading
  // 0 clears bold and blink left by an earlier sequence.
  static const char* kColour = "04261537";
  std::string out = "\x1b[0;";
  if (background >= 8) out += "5;";
  if (foreground >= 8) out += "1;";
  out += "3";
  out += kColour[foreground & 7];
  out += ";4";
  out += kColour[background & 7];
  out += "m";
  return out;
}

std::string LineTaken(const std::string& line) { return line + Sgr(7) + "\r\n" + Sgr(13); }

std::string WaitEndBytes(const std::string& message) {
  const std::string yellow = Sgr(14), grey = Sgr(7);
  // Colour changes with no text between them are kept, because the result stands for the exact
  // bytes and not just for what they show.
  return "\x1b[23;1H" + yellow + grey + "\r\n" + yellow + message + grey + "\r\n" + yellow + grey;
}

BbsLineCopy::~BbsLineCopy() {
  if (fd_ >= 0) close(fd_);
}

std::string BbsLineCopy::Take(pid_t door, int fd, int guardMs) {
  // Before the exec, the descriptor number could still refer to something the forking program had
  // open.
  if (!WaitForDoorProgram(door, guardMs)) return "the door's program never started";
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, door, 0));
  if (pidfd < 0) return std::string("pidfd_open: ") + std::strerror(errno);
  fd_ = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, fd, 0));
  // close may overwrite errno, so the reason for a failed copy is saved first.
  int saved = errno;
  close(pidfd);
  if (fd_ < 0) return std::string("pidfd_getfd: ") + std::strerror(saved);
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // Non-blocking mode belongs to the open socket, which the door's descriptor shares;
  // close-on-exec belongs to this copy alone. The reading loop in InheritedSocketLeftForTheBbs
  // relies on a read that returns at once.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  return "";
}

::testing::AssertionResult InheritedSocketLeftForTheBbs(DoorRun& door, const BbsLineCopy& bbs) {
  if (bbs.fd() < 0) return ::testing::AssertionFailure() << "the BBS holds no copy of the line";
  door.Pump(50);
  if (!door.CallerConnected()) {
    return ::testing::AssertionFailure()
           << "the caller's end saw the line closed although the BBS still holds it: the door shut "
              "the socket down";
  }
  const std::string fromBbs = "BBS MAIN MENU\r\n";
  if (write(bbs.fd(), fromBbs.data(), fromBbs.size()) != static_cast<ssize_t>(fromBbs.size())) {
    return ::testing::AssertionFailure() << "the BBS cannot write to its caller: " << std::strerror(errno);
  }
  size_t before = door.callerBytes().size();
  // The count is taken after the write, so it may already include part of the 15 bytes; starting
  // up to 64 bytes earlier still finds them whole.
  if (!door.WaitCallerBytes(fromBbs, before > 64 ? before - 64 : 0, 5000)) {
    return ::testing::AssertionFailure() << "what the BBS wrote never reached the caller";
  }
  door.CallerTypes("bbs key");
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The keys may arrive in pieces, so they are gathered until complete. Each poll waits 10 ms at
  // most, which keeps the deadline in force; a read of 0 means the other end has closed.
  while (got.find("bbs key") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{bbs.fd(), POLLIN, 0};
    poll(&p, 1, 10);
    char buffer[256];
    ssize_t n = read(bbs.fd(), buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    if (n == 0) break;
  }
  if (got.find("bbs key") == std::string::npos) {
    return ::testing::AssertionFailure() << "the caller's keys no longer reach the BBS; got "
                                         << Printable(got);
  }
  return ::testing::AssertionSuccess();
}

BbsTtyHold::~BbsTtyHold() {
  if (fd_ >= 0) close(fd_);
}

std::string BbsTtyHold::Take(pid_t door, int comPort, int guardMs) {
  if (!WaitForDoorProgram(door, guardMs)) return "the door's program never started";
  // Right after the exec the new environment may not be readable yet.
  const std::string key = "QUILLORY_COM" + std::to_string(comPort) + "=";
  std::string path;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
  while (path.empty()) {
    std::ifstream in("/proc/" + std::to_string(door) + "/environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Entries are NUL-terminated NAME=value strings. Comparing only at the start of an entry
    // avoids a match inside a value, and the "=" in the key keeps COM1 from matching COM10.
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (env.compare(at, key.size(), key) == 0) path = env.substr(at + key.size(), end - at - key.size());
      at = end + 1;
    }
    if (path.empty()) {
      if (std::chrono::steady_clock::now() >= deadline) return "no " + key + " in the door's environment";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Only the text before the first comma is the path; without a comma the whole value is kept.
  path = path.substr(0, path.find(','));
  // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for carrier.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return "open " + path + ": " + std::strerror(errno);
  return "";
}

::testing::AssertionResult TtyLineNotHungUp(DoorRun& door, const BbsTtyHold& bbs) {
  if (bbs.fd() < 0) return ::testing::AssertionFailure() << "the BBS holds no copy of the line";
  termios t{};
  if (tcgetattr(bbs.fd(), &t) != 0) {
    return ::testing::AssertionFailure() << "the line is gone: tcgetattr " << std::strerror(errno);
  }
  if (cfgetospeed(&t) == B0) return ::testing::AssertionFailure() << "the line was left at speed 0 (hung up)";
  // The settings belong to the terminal and not to one descriptor, so what the door left is
  // visible through the BBS's own.
  if (t.c_cflag & HUPCL) {
    return ::testing::AssertionFailure() << "HUPCL left on: the last close of the line drops DTR";
  }
  const std::string fromBbs = "BBS MAIN MENU\r\n";
  if (write(bbs.fd(), fromBbs.data(), fromBbs.size()) != static_cast<ssize_t>(fromBbs.size())) {
    return ::testing::AssertionFailure() << "the BBS cannot write on the line: " << std::strerror(errno);
  }
  if (!door.WaitCallerBytes(fromBbs, 0, 5000)) {
    return ::testing::AssertionFailure() << "what the BBS wrote never reached the caller";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult StatusRowsBlankAndTerminalRestored(DoorRun& door) {
  if (!door.sysop().RowBlank(24) || !door.sysop().RowBlank(25)) {
    return ::testing::AssertionFailure() << "rows 24 and 25 are not blank:\n" << door.Describe();
  }
  std::string difference = door.TerminalDifference();
  if (!difference.empty()) return ::testing::AssertionFailure() << "terminal not restored: " << difference;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CallerGotColourResetLast(const DoorRun& door) {
  const std::string reset = Sgr(7);
  const std::string& bytes = door.callerBytes();
  // The size test comes first because the subtraction would wrap around on a shorter string.
  if (bytes.size() >= reset.size() && bytes.compare(bytes.size() - reset.size(), reset.size(), reset) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the caller's last bytes are not ESC[0;37;40m: "
         << Printable(bytes.substr(bytes.size() > 120 ? bytes.size() - 120 : 0));
}

// Rows count from 1, which leaves 0 free for "not found". If several rows match, the topmost is
// returned.
int SysopRowOf(DoorRun& door, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (door.sysop().TrimmedRow(row) == text) return row;
  }
  return 0;
}

}  // namespace harness
