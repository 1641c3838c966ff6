// The door built for a DOS PC (build/dos/QUILLORY.COM) in DOSBox, set up
// as README.md's DOS section says: its [serial] and [autoexec] lines and the
// batch file that starts the door, run as written with only the port
// number and the mounted directory moved. The door's directory is
// C:\DOORS\QUILLORY with door.cfg and a DOOR.SYS that names COM1. COM1 is
// DOSBox's emulated UART; its far side is a TCP connection to this test,
// the caller. The same call is made to the Linux build (build/quillory on a
// socket line), and the two must agree byte for byte: what the caller
// receives, and wish.1.
//
// The caller types as a person does: one key at a time, each answered
// before the next. A single key reaches the door through the receive
// FIFO's time-out interrupt of DOSBox's 16550, which it raises only when the
// receive interrupt was enabled after the FIFO was turned on.
//
// DOSBox 0.74-3's null modem never drops the carrier when the TCP peer goes
// (usedtr:1 raises DCD once; a disconnect drops only CTS and DSR), so the
// hang-up is made through its modem emulation, where the carrier follows
// the call: BBSTOOL ANSWER answers the call and takes the modem's result
// strings off the line before the door starts, as a BBS does. On the null
// modem, BBSTOOL WAIT stands in for the sysop who starts the door once the
// caller is connected: it waits for the caller's Enter.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

#ifndef QUILLORY_DOS_DIR
#error "QUILLORY_DOS_DIR names the directory of QUILLORY.COM and BBSTOOL.COM"
#endif

namespace {

using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;

const std::string kSelection = "Enter Your Selection: ";
const std::string kReadme = std::string(QUILLORY_SOURCE_DIR) + "/README.md";
// The README's port and the directory its autoexec mounts as drive C.
const std::string kReadmePort = "2323";
const std::string kReadmeDriveC = "~/dosbox-c";
// The README's batch file, in the root of drive C.
const std::string kBatchName = "WISHES.BAT";
const std::string kCarrierText = "Loss of Carrier Detected!  Returning to BBS!";
constexpr int kGuardSeconds = 90;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the fenced block right after "<!-- example: NAME -->" in
// README.md; a test failure (and nothing) when there is none.
std::vector<std::string> ReadmeExample(const std::string& name) {
  const std::vector<std::string> lines = Lines(ReadFile(kReadme));
  const std::string marker = "<!-- example: " + name + " -->";
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != marker || lines[i + 1].rfind("```", 0) != 0) continue;
    std::vector<std::string> block;
    for (i += 2; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) block.push_back(lines[i]);
    return block;
  }
  ADD_FAILURE() << "README.md has no example " << name;
  return {};
}

// `line` with each `from` replaced by `to`.
std::string Replaced(std::string line, const std::string& from, const std::string& to) {
  for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
    line.replace(at, from.size(), to);
  }
  return line;
}

// The entry of `directory` named `name` when case is ignored (DOSBox writes
// the names it creates in capitals); empty when there is none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  std::string found;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) found = directory + "/" + entry->d_name;
    }
    closedir(dir);
  }
  return found;
}

std::string ReadIgnoringCase(const std::string& directory, const std::string& name) {
  const std::string path = FindIgnoringCase(directory, name);
  return path.empty() ? std::string() : ReadFile(path);
}

// Today's date as the door writes it in wish.1: MM/DD/YYYY.
std::string TodayAsFakeTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "@%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The files of one call: door.cfg (type GAP, drop files in `dropPath`),
// DOOR.SYS naming COM1 at 38400 bit/s; CR LF line ends, as a DOS BBS
// writes them. The sample logo with its first line ended by CR LF and the
// others by LF alone, as a Linux editor saves them: both PCs show each line
// from the left edge.
void WriteCallFiles(const ScratchDir& dir, const std::string& subdir, const std::string& dropPath) {
  dir.Write(subdir + "door.cfg", harness::ConfigText("GAP", dropPath, "0", "", "", "\r\n"));
  dir.Write(subdir + "DOOR.SYS", harness::DoorSysText(harness::DropCaller(), "\r\n"));
  std::string logo = ReadFile(std::string(QUILLORY_SOURCE_DIR) + "/scripts/sample/logo.scr");
  for (size_t at = logo.find("\r\n", logo.find("\r\n") + 2); at != std::string::npos; at = logo.find("\r\n", at))
    logo.erase(at, 1);
  dir.Write(subdir + "logo.scr", logo);
}

int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// How COM1's far side is reached.
enum class Com1 {
  kNullModem,  // DOSBox's null modem listens; the test connects as a telnet client would
  kModem,      // DOSBox's modem listens; the test calls it
};

// One run of DOSBox on the README's configuration: drive C holds the
// README's batch file, BBSTOOL.COM and the door's directory; the test's own
// batch TESTRUN.BAT plays the BBS (or the sysop who starts the door), calls
// the README's batch, and leaves the exit code and the local screen in
// files; DOSBox ends after it.
class DosboxRun {
 public:
  // `beforeDoor`: batch lines run after the caller came and before the door.
  DosboxRun(const ScratchDir& dir, Com1 com1, const std::string& beforeDoor = "") : dir_(dir), com1_(com1) {
    const std::string dos = QUILLORY_DOS_DIR;
    dir_.Write("c/DOORS/QUILLORY/QUILLORY.COM", ReadFile(dos + "/QUILLORY.COM"));
    dir_.Write("c/BBSTOOL.COM", ReadFile(dos + "/BBSTOOL.COM"));
    WriteCallFiles(dir_, "c/DOORS/QUILLORY/", "C:\\DOORS\\QUILLORY");
    std::string doorBatch;
    for (const std::string& line : ReadmeExample("dosbox-door-bat")) doorBatch += line + "\r\n";
    dir_.Write("c/" + kBatchName, doorBatch);
    std::string batch = "@ECHO OFF\r\n";
    batch += com1 == Com1::kModem ? "C:\\BBSTOOL ANSWER\r\n" : "C:\\BBSTOOL WAIT\r\n";
    batch += "IF ERRORLEVEL 1 GOTO nocall\r\n" + beforeDoor;
    batch += "CALL C:\\" + kBatchName + "\r\n";
    batch +=
        "IF ERRORLEVEL 1 GOTO failed\r\n"
        "ECHO ended 0>C:\\RESULT.TXT\r\n"
        "GOTO done\r\n"
        ":failed\r\n"
        "ECHO ended not 0>C:\\RESULT.TXT\r\n"
        "GOTO done\r\n"
        ":nocall\r\n"
        "ECHO no call>C:\\RESULT.TXT\r\n"
        ":done\r\n"
        "C:\\BBSTOOL SCREEN C:\\SCREEN.BIN\r\n";
    dir_.Write("c/TESTRUN.BAT", batch);

    port_ = FreeLoopbackPort();
    // The README's lines with the port and drive C moved.
    std::string readme;
    bool autoexec = false;
    for (const std::string& line : ReadmeExample(com1 == Com1::kNullModem ? "dosbox-try" : "dosbox-bbs")) {
      readme += Replaced(Replaced(line, kReadmePort, std::to_string(port_)), kReadmeDriveC, dir_.Path("c")) + "\n";
      autoexec = autoexec || line == "[autoexec]";
    }
    if (!autoexec) readme += "[autoexec]\nmount c \"" + dir_.Path("c") + "\"\nc:\n";
    dir_.Write("dosbox.conf",
               "[sdl]\nfullscreen=false\noutput=surface\n"
               "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
               "[cpu]\ncore=normal\ncycles=max\n"
               "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
               "[dos]\nkeyboardlayout=auto\n" +
                   readme + "CALL C:\\TESTRUN.BAT\nexit\n");
    Start();
  }

  ~DosboxRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) close(caller_);
  }

  // The caller is connected to DOSBox's null modem or modem. On the null
  // modem the caller then presses Enter, which BBSTOOL WAIT takes.
  bool Connect() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    while (caller_ < 0 && std::chrono::steady_clock::now() < end && !Exited(false)) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = Loopback(port_);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        caller_ = fd;
      } else {
        close(fd);
        usleep(100000);
      }
    }
    if (caller_ >= 0 && com1_ == Com1::kNullModem) Send("\r");
    return caller_ >= 0;
  }

  // The connected socket's far end belongs to the DOSBox process: no other
  // program carries the bytes between the door and the caller.
  bool PeerIsDosbox() const {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    getsockname(caller_, reinterpret_cast<sockaddr*>(&self), &length);
    sockaddr_in peer{};
    length = sizeof peer;
    getpeername(caller_, reinterpret_cast<sockaddr*>(&peer), &length);
    // The inode of the connection whose local end is the peer's address.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 0100007F:%04X", ntohs(peer.sin_port), ntohs(self.sin_port));
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line, inode;
    while (std::getline(table, line)) {
      if (line.find(wanted) == std::string::npos) continue;
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 10 && fields >> field; ++i) inode = field;
    }
    if (inode.empty()) return false;
    const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
      char target[64] = {};
      const std::string link = fds + "/" + entry->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 && target == "socket:[" + inode + "]") found = true;
    }
    closedir(dir);
    return found;
  }

  // Reads what arrives until `done` holds or the guard passes.
  template <typename Done>
  bool ReadUntil(Done done, int guardSeconds = kGuardSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guardSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if (!ReadSome(100) && Exited(false)) return done();
    }
    return true;
  }

  bool ReadUntilContains(const std::string& text) {
    return ReadUntil([&] { return received_.find(text) != std::string::npos; });
  }

  // Reads until nothing has arrived for `quietMs`.
  void Settle(int quietMs) {
    while (ReadSome(quietMs)) {
    }
  }

  void Send(const std::string& bytes) { ASSERT_EQ(write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  void HangUp() {
    close(caller_);
    caller_ = -1;
  }

  // Waits for DOSBox to end (reading the line meanwhile); false after the guard.
  bool WaitExit() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    while (!Exited(false)) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if (caller_ >= 0) {
        ReadSome(100);
      } else {
        usleep(50000);
      }
    }
    if (caller_ >= 0) Settle(200);
    return true;
  }

  const std::string& received() const { return received_; }
  std::string Log() const { return ReadFile(dir_.Path("dosbox.log")); }
  // A file of the door's directory, and one of the root of drive C.
  std::string DoorFile(const std::string& name) const { return ReadIgnoringCase(dir_.Path("c/DOORS/QUILLORY"), name); }
  std::string RootFile(const std::string& name) const { return ReadIgnoringCase(dir_.Path("c"), name); }
  // The local screen at the end, row by row (characters only).
  std::vector<std::string> ScreenRows() const {
    const std::string cells = RootFile("SCREEN.BIN");
    std::vector<std::string> rows;
    for (size_t row = 0; row < 25 && cells.size() >= 4000; ++row) {
      std::string text;
      for (size_t column = 0; column < 80; ++column) text += cells[(row * 80 + column) * 2];
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
    }
    return rows;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }

  void Start() {
    const std::string conf = dir_.Path("dosbox.conf");
    const std::string log = dir_.Path("dosbox.log");
    const std::string home = dir_.Path("");
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("HOME", home.c_str(), 1);  // DOSBox's own settings directory stays in the scratch directory
      execlp("dosbox", "dosbox", "-conf", conf.c_str(), "-exit", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  bool ReadSome(int ms) {
    if (caller_ < 0) return false;
    pollfd p{caller_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(caller_, buffer, sizeof buffer);
    if (n <= 0) {
      close(caller_);
      caller_ = -1;
      return false;
    }
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  bool Exited(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }

  const ScratchDir& dir_;
  Com1 com1_;
  int port_ = 0;
  int caller_ = -1;
  pid_t pid_ = -1;
  std::string received_;
};

// The caller's keys, typed one at a time: V on a missing wish.1 and Space
// at its prompt, A with two lines and the empty line that ends the entry, Q.
std::vector<std::string> CallersKeys() {
  const std::string typed = std::string("V ") + "A" + "first wish line\r" + "second line\r" + "\r" + "Q";
  std::vector<std::string> keys;
  for (char key : typed) keys.emplace_back(1, key);
  return keys;
}

// The Linux build's call with the same files, the same date and the same
// keys: what the caller receives up to the menu, how much once each key
// was answered, in all, and wish.1.
struct LinuxCall {
  std::string toMenu;
  std::vector<size_t> answered;
  std::string all;
  std::string wishFile;
  int exitCode = -1;
  std::vector<std::string> sysopRows;  // the sysop's screen at the end, trimmed
};

LinuxCall RunOnLinux() {
  ScratchDir dir;
  WriteCallFiles(dir, "", dir.path());
  DoorSetup setup;
  setup.args = {"door.cfg"};
  setup.line = harness::CallerLine::kSocketPair;
  setup.fakeTime = TodayAsFakeTime();  // DOSBox's clock starts at the host's local time too
  DoorRun door(dir, setup);
  LinuxCall call;
  EXPECT_TRUE(door.WaitCallerBytes(kSelection)) << door.Describe();
  door.Settle(1500);
  call.toMenu = door.callerBytes();
  const std::vector<std::string> keys = CallersKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t before = door.callerBytes().size();
    door.CallerTypes(keys[i]);
    // Every key has an answer: the menu's next screen, the editor's echo.
    EXPECT_TRUE(door.WaitUntil([&] { return door.callerBytes().size() > before; })) << i << door.Describe();
    if (i + 1 < keys.size()) {
      door.Settle(500);
    } else {
      EXPECT_TRUE(door.WaitExit()) << door.Describe();
    }
    call.answered.push_back(door.callerBytes().size());
  }
  call.all = door.callerBytes();
  call.wishFile = dir.Read("wish.1");
  call.exitCode = door.exitCode();
  for (int row = 1; row <= 25; ++row) call.sysopRows.push_back(door.sysop().TrimmedRow(row));
  return call;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DosboxDoor, SameTypedCallAsTheLinuxBuildOverTheNullModem) {
  const LinuxCall linux = RunOnLinux();
  ASSERT_EQ(linux.exitCode, 0);
  ASSERT_NE(linux.wishFile.find("first wish line\r\nsecond line\r\n\r\n"), std::string::npos) << Printable(linux.wishFile);
  const std::vector<std::string> keys = CallersKeys();
  ASSERT_EQ(linux.answered.size(), keys.size());

  ScratchDir dir;
  DosboxRun dosbox(dir, Com1::kNullModem);
  ASSERT_TRUE(dosbox.Connect()) << dosbox.Log();
  ASSERT_TRUE(dosbox.ReadUntilContains(kSelection)) << Printable(dosbox.received()) << dosbox.Log();
  EXPECT_TRUE(dosbox.PeerIsDosbox());  // now that DOSBox's null modem has taken the connection
  dosbox.Settle(1500);
  // The start-up display, the logo and the menu.
  EXPECT_EQ(Printable(dosbox.received()), Printable(linux.toMenu));

  // Each key is sent once the previous one has had its whole answer, as
  // much as the Linux build sent for it.
  double slowestFirst = 0, slowestWhole = 0;
  size_t slowestKey = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t before = dosbox.received().size();
    const auto sent = std::chrono::steady_clock::now();
    dosbox.Send(keys[i]);
    ASSERT_TRUE(dosbox.ReadUntil([&] { return dosbox.received().size() > before; }, 10))
        << "no answer to key " << i << " (" << Printable(keys[i]) << ")\n" << Printable(dosbox.received());
    slowestFirst = std::max(slowestFirst, SecondsSince(sent));
    ASSERT_TRUE(dosbox.ReadUntil([&] { return dosbox.received().size() >= linux.answered[i]; }, 10))
        << "key " << i << " (" << Printable(keys[i]) << ") not wholly answered\n" << Printable(dosbox.received());
    if (SecondsSince(sent) > slowestWhole) {
      slowestWhole = SecondsSince(sent);
      slowestKey = i;
    }
  }
  std::printf("slowest first byte of an answer after %.3f s; slowest whole answer after %.3f s (key %zu, %s, %zu bytes)\n",
              slowestFirst, slowestWhole, slowestKey, Printable(keys[slowestKey]).c_str(),
              linux.answered[slowestKey] - (slowestKey == 0 ? linux.toMenu.size() : linux.answered[slowestKey - 1]));
  // A person typing sees each key answered at once; the bound is generous.
  EXPECT_LT(slowestWhole, 5.0);
  ASSERT_TRUE(dosbox.WaitExit()) << Printable(dosbox.received()) << dosbox.Log();
  // All the Linux build sent, to the last character: the door's close lets
  // the transmitter empty before it turns the UART's FIFO off, which on a
  // 16550 also clears the transmit FIFO.
  EXPECT_EQ(Printable(dosbox.received()), Printable(linux.all));
  EXPECT_EQ(Printable(dosbox.DoorFile("wish.1")), Printable(linux.wishFile));
  EXPECT_EQ(dosbox.RootFile("RESULT.TXT"), "ended 0\r\n");
  // The sysop's screen in video memory is the Linux build's local screen.
  EXPECT_NE(std::find(linux.sysopRows.begin(), linux.sysopRows.end(), "  Thanks for calling, bye!"), linux.sysopRows.end());
  EXPECT_EQ(dosbox.ScreenRows(), linux.sysopRows);
  EXPECT_NE(dosbox.Log().find("Serial1: A client (127.0.0.1) has connected."), std::string::npos) << dosbox.Log();
}

// Alt-D at the menu: the sysop's shell (COMSPEC, DOSBox's command
// interpreter) runs through EXEC in the memory the door left free, runs the
// command typed there, and EXIT returns to the door, which puts the
// caller's screen back; Q then ends the call as usual.
TEST(DosboxDoor, SysopsShellRunsAndTheDoorGoesOn) {
  ScratchDir dir;
  DosboxRun dosbox(dir, Com1::kNullModem, "C:\\BBSTOOL SHELL\r\n");
  ASSERT_TRUE(dosbox.Connect()) << dosbox.Log();
  const std::string dropped = "Your sysop has dropped to DOS.....";
  ASSERT_TRUE(dosbox.ReadUntilContains(dropped)) << Printable(dosbox.received()) << dosbox.Log();
  const size_t back = dosbox.received().find(dropped);
  // Back from the shell, the caller's screen is sent again: the menu.
  ASSERT_TRUE(dosbox.ReadUntil([&] { return dosbox.received().find(kSelection, back) != std::string::npos; }))
      << Printable(dosbox.received());
  dosbox.Settle(1000);
  dosbox.Send("Q");
  ASSERT_TRUE(dosbox.WaitExit()) << Printable(dosbox.received()) << dosbox.Log();
  EXPECT_NE(dosbox.received().find("Thanks for calling, bye!", back), std::string::npos) << Printable(dosbox.received());
  EXPECT_EQ(dosbox.RootFile("RESULT.TXT"), "ended 0\r\n");
  // What the shell ran: DOSBox's VER.
  EXPECT_NE(dosbox.DoorFile("S").find("DOSBox version"), std::string::npos) << dosbox.DoorFile("S");
}

// The door's text-file routines on the DOS PC write a file as they do on
// Linux (tests/unit/dos_files_test.cpp): CR LF line ends, text without one,
// a line over 255 characters whole with its line end, an empty line, and an
// append after the last line. BBSTOOL LINES writes them before the door runs.
TEST(DosboxDoor, TextLinesAreWrittenAsOnLinux) {
  ScratchDir dir;
  DosboxRun dosbox(dir, Com1::kNullModem, "C:\\BBSTOOL LINES C:\\LINES.TXT\r\n");
  ASSERT_TRUE(dosbox.Connect()) << dosbox.Log();
  ASSERT_TRUE(dosbox.ReadUntilContains(kSelection)) << Printable(dosbox.received()) << dosbox.Log();
  dosbox.Settle(1000);
  dosbox.Send("Q");
  ASSERT_TRUE(dosbox.WaitExit()) << Printable(dosbox.received()) << dosbox.Log();
  const std::string expected = "header\r\nab" + std::string(400, 'z') + "\r\n\r\nnew\r\n";
  EXPECT_EQ(Printable(dosbox.RootFile("LINES.TXT")), Printable(expected));
}

// The caller hangs up while the start-up display runs; the first key wait
// finds no carrier and the door ends with the loss-of-carrier end, which
// the local screen shows.
TEST(DosboxDoor, CallerWhoHangsUpEndsTheDoorWithLossOfCarrier) {
  ScratchDir dir;
  DosboxRun dosbox(dir, Com1::kModem);
  ASSERT_TRUE(dosbox.Connect()) << dosbox.Log();
  ASSERT_TRUE(dosbox.ReadUntilContains("Checking CRC Values")) << Printable(dosbox.received()) << dosbox.Log();
  EXPECT_TRUE(dosbox.PeerIsDosbox());  // now that DOSBox's modem has taken the call
  const auto hungUp = std::chrono::steady_clock::now();
  dosbox.HangUp();
  ASSERT_TRUE(dosbox.WaitExit()) << dosbox.Log();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count();
  std::printf("DOSBox ended %.1f s after the hang-up\n", seconds);
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(dosbox.RootFile("RESULT.TXT"), "ended 0\r\n");
  const std::vector<std::string> rows = dosbox.ScreenRows();
  ASSERT_EQ(rows.size(), 25u) << dosbox.Log();
  bool shown = false;
  for (const std::string& row : rows) shown = shown || row == kCarrierText;
  std::string screen;
  for (const std::string& row : rows) screen += row + "\n";
  EXPECT_TRUE(shown) << screen;
  EXPECT_EQ(dosbox.DoorFile("wish.1"), "");
}

}  // namespace
