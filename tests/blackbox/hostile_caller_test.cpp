// Hostile and broken callers on a socket line, black-box on the real door.
//
// At every prompt (main menu, wish editor, the stop prompt of V, the continue
// prompt, chat after F10) the caller sends garbage: a megabyte of random
// bytes, telnet commands of every kind, escape sequences that would make a
// terminal answer back, NUL and 0xFF runs, and the byte sequences of the
// sysop's hot keys. The door must go on answering, keep its memory bounded,
// let nothing into wish.1 that the editor does not accept, let nothing reach
// the sysop's terminal as a control, and never start a hot key or a shell
// for the caller.
//
// Then the caller who stops reading, who pauses the output with XOFF, and
// who vanishes in the middle of a long display.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::Console;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::VirtualScreen;
namespace keys = harness::keys;

using harness::texts::kContinueText;
using harness::texts::kRuler;
using harness::texts::kSelection;
using harness::texts::kSelectionBytes;
using harness::texts::kStopPrompt;

const std::string kEsc = "\x1b";
const std::string kHeader = "TEST USER Reqested the Following on: 03/07/1995";
const std::string kShellText = "Your sysop has dropped to DOS";
const std::string kChatTitle = " Chat Mode ";
// A text that no screen of the door holds; the caller puts it in the title
// and clipboard sequences.
const std::string kMarker = "zz-hostile-title";
// The clock starts at a fixed date and runs twenty times faster, so the
// start-up display and the pause after the logo go by quickly.
const std::string kFakeTime = "@1995-03-07 10:00:00 x20";

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

enum class Prompt { kMenu, kEditor, kStop, kContinue, kChat };
enum class Garbage { kRandomMegabyte, kTelnetCommands, kAnswerBack, kNulAndFfRuns, kHotKeys };

// The wire bytes a caller sends on a telnet line, with the data bytes that
// the door's telnet filter hands on. Data bytes that would leave the prompt
// under test (a menu letter at the menu, Enter in the editor, S and N at a
// stop) are left out, so that the door stays where the test put it.
class CallerStream {
 public:
  explicit CallerStream(Prompt prompt) {
    switch (prompt) {
      case Prompt::kMenu:
      case Prompt::kContinue:  // after the first key the door is at the menu
        leaves_ = "AaVvEeIiQq";
        break;
      case Prompt::kEditor:
        leaves_ = "\r";
        break;
      case Prompt::kStop:
        leaves_ = "SsNn\r";
        break;
      case Prompt::kChat:
        break;  // the caller cannot leave a chat
    }
  }
  void Data(const std::string& bytes) {
    for (char c : bytes) {
      if (leaves_.find(c) != std::string::npos) continue;
      wire_ += c;
      if (static_cast<unsigned char>(c) == kIac) wire_ += c;
      data_ += c;
    }
  }
  // Telnet commands as they are, no data.
  void Command(const std::string& raw) { wire_ += raw; }
  const std::string& wire() const { return wire_; }
  size_t dataSize() const { return data_.size(); }

 private:
  std::string leaves_;
  std::string wire_;
  std::string data_;
};

// Every telnet command: IAC with each two-byte command, the four verbs with
// every option, subnegotiations (well formed, with IAC IAC inside, broken by
// another command, long), IAC IAC data, and an unterminated subnegotiation
// at the end (the test's next bytes begin with IAC SE).
void AddTelnetCommands(CallerStream& s, int repeat) {
  for (int r = 0; r < repeat; ++r) {
    for (int command = 240; command <= 249; ++command) s.Command(Bytes({kIac, command}));
    for (int verb : {kWill, kWont, kDo, kDont}) {
      for (int option = 0; option < 256; ++option) s.Command(Bytes({kIac, verb, option}));
    }
    // Flip-flops of the options the door offers or accepts.
    for (int i = 0; i < 64; ++i) {
      for (int option : {0, 1, 3}) {
        s.Command(Bytes({kIac, kDont, option, kIac, kDo, option, kIac, kWont, option, kIac, kWill, option}));
      }
    }
    s.Command(Bytes({kIac, kSb, 24, 0}) + "XTERM" + Bytes({kIac, kSe}));
    s.Command(Bytes({kIac, kSb, 31, 0, 80, 0, 25, kIac, kSe}));
    s.Command(Bytes({kIac, kSb, 24, kIac, kIac, kIac, kIac, 1, kIac, kSe}));
    s.Command(Bytes({kIac, kSb, 39, 1, 2, 3}) + Bytes({kIac, 241, kIac, kSe}));
    s.Command(Bytes({kIac, kSb, 1}) + std::string(8192, 'Q') + Bytes({kIac, kSe}));
    s.Data(std::string(16, '\xFF'));
  }
  s.Command(Bytes({kIac, kSb, 24}) + std::string(4096, 'Q'));
}

// Requests that make a terminal answer (cursor position, device attributes,
// status, window reports, colour and clipboard queries, DECRQSS, XTGETTCAP,
// ENQ, DECID) and sequences that change its state (alternate screen, mouse,
// title, reset).
void AddAnswerBack(CallerStream& s, int repeat) {
  const std::string st = kEsc + "\\";
  const std::string block = kEsc + "[6n" + kEsc + "[c" + kEsc + "[>c" + kEsc + "[=c" + kEsc + "[5n" +
                            kEsc + "[?6n" + kEsc + "[14t" + kEsc + "[18t" + kEsc + "[21t" + kEsc +
                            "]0;" + kMarker + "\x07" + kEsc + "]2;" + kMarker + st + kEsc +
                            "]52;c;" + kMarker + "\x07" + kEsc + "]10;?\x07" + kEsc + "]11;?" + st +
                            kEsc + "P$qm" + st + kEsc + "P+q544e" + st + "\x05" + kEsc + "Z" +
                            kEsc + "[?1049h" + kEsc + "[?1000h" + kEsc + "[?25l" + kEsc + "c" +
                            "\x9b" "6n" "\x9d" "0;" + kMarker + "\x9c";
  for (int r = 0; r < repeat; ++r) s.Data(block);
}

void AddNulAndFfRuns(CallerStream& s, int run) {
  s.Data(std::string(static_cast<size_t>(run), '\0'));
  s.Data(std::string(static_cast<size_t>(run), '\xFF'));
  std::string alternating;
  for (int i = 0; i < run; ++i) alternating += (i % 2) ? '\xFF' : '\0';
  s.Data(alternating);
  // Raw 0xFF runs on the wire are IAC IAC pairs: data 0xFF again.
  s.Command(std::string(static_cast<size_t>(run) * 2, '\xFF'));
}

// What the sysop's terminal sends for the hot keys, and the PC's
// extended-key pairs (0, scan code) for them.
void AddHotKeys(CallerStream& s, int repeat) {
  const std::string block = std::string(keys::kF10) + keys::kAltD + keys::kF9 + keys::kF6 +
                            keys::kF7 + keys::kHome + keys::kF1 + kEsc + "[19~" + kEsc + "[23~" +
                            kEsc + "[24~" + kEsc + "OH" + kEsc + "[1~" + kEsc + "[A" + kEsc +
                            "x" + Bytes({0, 68, 0, 67, 0, 32, 0, 64, 0, 65, 0, 71, 0, 45}) +
                            "\x03\x1a\x1b";
  for (int r = 0; r < repeat; ++r) s.Data(block);
}

// A megabyte of everything, from a fixed seed: random data runs between the
// kinds above. At the continue prompt it holds no data at all, so the
// prompt must outlast it.
void AddRandomMegabyte(CallerStream& s, Prompt prompt) {
  std::mt19937 random(0x51ED5EED);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 4096);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> option(0, 254);
  while (s.wire().size() < (1u << 20)) {
    std::string run(static_cast<size_t>(length(random)), '\0');
    for (char& c : run) c = static_cast<char>(byte(random));
    switch (prompt == Prompt::kContinue ? 9 : kind(random)) {
      case 0:
        AddAnswerBack(s, 1);
        break;
      case 1:
        AddHotKeys(s, 1);
        break;
      case 2:
        AddNulAndFfRuns(s, 64);
        break;
      case 9: {
        // Random bytes inside a subnegotiation: never data.
        std::string payload;
        for (char c : run) {
          payload += c;
          if (static_cast<unsigned char>(c) == kIac) payload += c;
        }
        s.Command(Bytes({kIac, kSb, option(random)}) + payload + Bytes({kIac, kSe}));
        s.Command(Bytes({kIac, kDo, option(random), kIac, kWill, option(random), kIac, 246}));
        break;
      }
      default:
        s.Data(run);
        break;
    }
  }
}

CallerStream Build(Garbage garbage, Prompt prompt) {
  CallerStream s(prompt);
  // Each data key at the menu draws the whole menu again: keep those
  // streams short there.
  const bool redraws = prompt == Prompt::kMenu || prompt == Prompt::kContinue;
  switch (garbage) {
    case Garbage::kRandomMegabyte:
      AddRandomMegabyte(s, prompt);
      break;
    case Garbage::kTelnetCommands:
      AddTelnetCommands(s, redraws ? 1 : 4);
      break;
    case Garbage::kAnswerBack:
      AddAnswerBack(s, redraws ? 1 : 64);
      break;
    case Garbage::kNulAndFfRuns:
      AddNulAndFfRuns(s, redraws ? 24 : 16384);
      break;
    case Garbage::kHotKeys:
      AddHotKeys(s, redraws ? 1 : 64);
      break;
  }
  return s;
}

// /proc figures of the door.
struct Memory {
  long rssKb = -1;
  long peakKb = -1;
};

Memory ReadMemory(pid_t pid) {
  Memory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peakKb = std::stol(line.substr(6));
  }
  return m;
}

// User and system CPU time of the door, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// The door's bytes on its terminal hold nothing but the renderer's own
// vocabulary: UTF-8 glyphs (no C1 code point), CR and LF, CSI sequences for
// cursor moves, colours, clearing, autowrap and the cursor's visibility, and
// BEL, the console's beep.
::testing::AssertionResult RendererOnly(const std::string& bytes) {
  auto fail = [&](size_t at, const char* what) {
    size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << what << " at byte " << at << " of " << bytes.size() << ": "
           << Printable(bytes.substr(from, 80));
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return fail(i, "an escape that is not CSI");
      size_t j = i + 2;
      std::string params;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';' ||
                                  bytes[j] == '?')) {
        params += bytes[j++];
      }
      if (j >= bytes.size()) return fail(i, "an unfinished CSI");
      const char final = bytes[j];
      if (std::string("ABCDHJKm").find(final) == std::string::npos) {
        if ((final != 'h' && final != 'l') || (params != "?25" && params != "?7")) {
          return fail(i, "a CSI that the renderer never sends");
        }
      } else if (params.find('?') != std::string::npos) {
        return fail(i, "a private CSI that the renderer never sends");
      }
      i = j + 1;
    } else if (b < 0x20 || b == 0x7F) {
      if (b != '\r' && b != '\n' && b != '\a') return fail(i, "a control character");
      ++i;
    } else if (b < 0x80) {
      ++i;
    } else {
      int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
      if (extra < 0) return fail(i, "a byte that is not UTF-8");
      uint32_t code = b & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) {
        if (i + static_cast<size_t>(k) >= bytes.size()) return fail(i, "a cut UTF-8 sequence");
        const unsigned char c = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) return fail(i, "a broken UTF-8 sequence");
        code = (code << 6) | (c & 0x3F);
      }
      if (code >= 0x80 && code <= 0x9F) return fail(i, "a C1 control");
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return ::testing::AssertionSuccess();
}

// wish.1 holds only what the editor takes: whole CR LF lines, no control
// character in any, at most 70 characters each, and exactly `headers`
// header lines, each the caller's name and the date.
::testing::AssertionResult EditorTextOnly(const std::string& wish, int headers) {
  int headerCount = 0;
  size_t start = 0;
  while (start < wish.size()) {
    size_t end = wish.find("\r\n", start);
    if (end == std::string::npos) {
      return ::testing::AssertionFailure() << "a line without CR LF at " << start << ": "
                                           << Printable(wish.substr(start, 80));
    }
    const std::string line = wish.substr(start, end - start);
    if (line.find(" Reqested the Following on: ") != std::string::npos) {
      if (line != kHeader) return ::testing::AssertionFailure() << "a forged header: " << Printable(line);
      ++headerCount;
    } else if (line.size() > 70) {
      return ::testing::AssertionFailure() << "a line of " << line.size() << ": " << Printable(line);
    }
    for (char c : line) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) {
        return ::testing::AssertionFailure() << "a control character in " << Printable(line);
      }
    }
    start = end + 2;
  }
  if (headerCount != headers) {
    return ::testing::AssertionFailure() << headerCount << " headers, expected " << headers << ": "
                                         << Printable(wish.substr(0, 400));
  }
  return ::testing::AssertionSuccess();
}

std::string Lines(int count, int width) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "wish line " + std::to_string(i) + " ";
    while (static_cast<int>(line.size()) < width) line += static_cast<char>('a' + line.size() % 26);
    text += line.substr(0, static_cast<size_t>(width)) + "\r\n";
  }
  return text;
}

// The door's environment for these tests: a shell that leaves a mark if it
// is ever started, and a sanitizer quarantine kept small so that the memory
// figures mean what they say.
void PrepareDoor(const ScratchDir& dir, DoorSetup& setup) {
  harness::WriteDoorSysCall(dir);
  dir.Write("shell.sh", "#!/bin/sh\ntouch shell-ran\n");
  chmod(dir.Path("shell.sh").c_str(), 0755);
  setup.args = {"door.cfg"};
  setup.fakeTime = kFakeTime;
  setup.env.emplace_back("COMSPEC", dir.Path("shell.sh"));
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  setup.env.emplace_back("ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=1");
}

struct HostileCase {
  const char* name;
  Prompt prompt;
  Garbage garbage;
  CallerLine line;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileCaller : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    const HostileCase& c = GetParam();
    if (c.prompt == Prompt::kStop) dir_.Write("wish.1", Lines(30, 60));
    DoorSetup setup;
    PrepareDoor(dir_, setup);
    setup.line = c.line;
    // The test writes telnet itself: commands as they are, 0xFF doubled in
    // data. The door's line speaks telnet (passive on fd:N, the server on
    // listen:).
    setup.telnet = 0;
    door_ = std::make_unique<DoorRun>(dir_, setup);
    ASSERT_TRUE(harness::session::WaitForMenu(*door_));
  }

  size_t Mark() const { return door_->callerBytes().size(); }

  // From the menu to the prompt under test.
  void ReachPrompt(Prompt prompt) {
    const size_t mark = Mark();
    switch (prompt) {
      case Prompt::kMenu:
        return;
      case Prompt::kEditor:
        door_->CallerTypes("A");
        ASSERT_TRUE(door_->WaitCallerBytes(kRuler, mark)) << door_->Describe();
        break;
      case Prompt::kStop:
        door_->CallerTypes("V");
        ASSERT_TRUE(door_->WaitCallerBytes(kStopPrompt, mark)) << door_->Describe();
        break;
      case Prompt::kContinue:
        door_->CallerTypes("E");
        ASSERT_TRUE(door_->WaitCallerBytes(kContinueText, mark)) << door_->Describe();
        break;
      case Prompt::kChat:
        door_->TypeLocal(keys::kF10);
        ASSERT_TRUE(door_->WaitCallerBytes(kChatTitle, mark)) << door_->Describe();
        break;
    }
    door_->Settle();
  }

  // Sends the stream in pieces; the door must still be there after each.
  void Send(const std::string& wire) {
    constexpr size_t kPiece = 64 * 1024;
    for (size_t at = 0; at < wire.size(); at += kPiece) {
      door_->CallerTypes(wire.substr(at, kPiece));
      door_->Pump(0);
      ASSERT_FALSE(door_->exited()) << "the door ended while the caller sent garbage, after "
                                    << at << " bytes\n"
                                    << door_->Describe();
    }
  }

  // Sends `bytes` until `done` holds; a key that found the receive buffer
  // full is lost, as on the PC, so it is sent again after a while.
  bool SendUntil(const std::string& bytes, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      door_->CallerTypes(bytes);
      if (door_->WaitUntil(done, 2000)) return true;
    }
    return false;
  }

  // The minutes left on the sysop's status line.
  int TimeLeft() const {
    const std::string status = door_->sysop().Row(25);
    const size_t at = status.find("Time Left : ");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 12);
  }

  // The caller's allowance as the status line shows it: minutes on plus
  // minutes left. The clock moves minutes from one to the other; only F6
  // and F7 change the sum.
  int Allowance() const {
    const std::string status = door_->sysop().Row(24);
    const size_t at = status.find("Time On  : ");
    if (at == std::string::npos || TimeLeft() < 0) return -1;
    return std::atoi(status.c_str() + at + 11) + TimeLeft();
  }

  bool MenuSince(size_t mark) const {
    return door_->callerBytes().find(kSelectionBytes, mark) != std::string::npos;
  }

  // From the prompt under test back to the main menu. Every way back
  // starts with IAC SE, which ends a subnegotiation left open.
  void BackToMenu(Prompt prompt) {
    const std::string close = Bytes({kIac, kSe});
    door_->Settle();
    size_t mark = Mark();
    switch (prompt) {
      case Prompt::kMenu:
      case Prompt::kContinue:
        // "x" names no entry: the menu is drawn (again).
        ASSERT_TRUE(SendUntil(close + "x", [&] { return MenuSince(mark); })) << door_->Describe();
        break;
      case Prompt::kEditor:
        // A flood faster than the door reads overflows the receive buffer,
        // and what is dropped depends on the machine's speed: the line may
        // hold nothing of the garbage. One 0xFF (IAC IAC) on an empty buffer
        // is always taken (or meets a full line), so the entry has a line.
        door_->CallerTypes(close + Bytes({kIac, kIac}));
        door_->Settle();
        mark = Mark();
        // Enter ends the line, Enter on the empty line ends the entry.
        ASSERT_TRUE(SendUntil("\r", [&] {
          return door_->callerBytes().find("\r\n", mark) != std::string::npos;
        })) << door_->Describe();
        mark = Mark();
        ASSERT_TRUE(SendUntil("\r", [&] { return MenuSince(mark); })) << door_->Describe();
        break;
      case Prompt::kStop:
        ASSERT_TRUE(SendUntil(close + "N", [&] {
          return door_->callerBytes().find(kContinueText, mark) != std::string::npos;
        })) << door_->Describe();
        mark = Mark();
        ASSERT_TRUE(SendUntil("x", [&] { return MenuSince(mark); })) << door_->Describe();
        break;
      case Prompt::kChat:
        door_->CallerTypes(close);
        door_->TypeLocal(kEsc);
        ASSERT_TRUE(door_->WaitSysop(25, 11, kSelection)) << door_->Describe();
        break;
    }
    door_->Settle();
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

TEST_P(HostileCaller, DoorStaysItsOwn) {
  const HostileCase& c = GetParam();

  const std::string wishBefore = dir_.Read("wish.1");
  ASSERT_NO_FATAL_FAILURE(ReachPrompt(c.prompt));
  const Memory before = ReadMemory(door_->pid());
  ASSERT_GT(before.rssKb, 0);
  const size_t mark = Mark();
  const int timeLeft = TimeLeft();
  ASSERT_GT(timeLeft, 0) << door_->Describe();
  const int allowance = Allowance();
  ASSERT_GT(allowance, 0) << door_->Describe();

  const CallerStream stream = Build(c.garbage, c.prompt);
  ASSERT_NO_FATAL_FAILURE(Send(stream.wire()));
  door_->Settle(300);
  ASSERT_FALSE(door_->exited()) << door_->Describe();
  const Memory after = ReadMemory(door_->pid());

  if (c.prompt == Prompt::kContinue && stream.dataSize() == 0) {
    // Telnet commands are not keys: the prompt is still waiting.
    EXPECT_FALSE(MenuSince(mark)) << "a telnet command ended the continue prompt";
    EXPECT_TRUE(door_->sysop().Contains(kContinueText)) << door_->Describe();
  }
  // No hot key from the caller: no time taken, no status-line help, no chat
  // and no shell.
  EXPECT_TRUE(door_->sysop().Shows(1, 24, " TEST USER ")) << door_->Describe();
  // F6 would take 5 minutes, F7 give 5: the allowance stays as it was,
  // however far the fast clock ran meanwhile.
  EXPECT_EQ(Allowance(), allowance) << door_->Describe();
  EXPECT_LE(TimeLeft(), timeLeft) << door_->Describe();
  if (c.prompt != Prompt::kChat) {
    EXPECT_EQ(door_->callerBytes().find(kChatTitle, mark), std::string::npos) << "a chat started";
  }
  EXPECT_EQ(door_->callerBytes().find(kShellText), std::string::npos) << "a shell started";

  ASSERT_NO_FATAL_FAILURE(BackToMenu(c.prompt));
  door_->CallerTypes("Q");
  ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
  EXPECT_EQ(door_->exitCode(), 0) << door_->Describe();
  EXPECT_FALSE(dir_.Exists("shell-ran")) << "the caller started the sysop's shell";
  EXPECT_EQ(door_->callerBytes().find(kShellText), std::string::npos);

  // Memory: a constant margin, whatever came in.
  EXPECT_LT(after.peakKb - before.rssKb, 8 * 1024)
      << "VmRSS " << before.rssKb << " kB before, VmHWM " << after.peakKb << " kB after "
      << stream.wire().size() << " bytes";
  EXPECT_LT(after.rssKb - before.rssKb, 8 * 1024);

  // wish.1: untouched, or the one entry the editor took: the flood's line
  // (ended where the flood overran the receive buffer, what came after that
  // on lines of its own), then the blank line.
  const std::string wish = dir_.Read("wish.1");
  if (c.prompt == Prompt::kEditor) {
    EXPECT_TRUE(EditorTextOnly(wish, 1));
    ASSERT_GE(wish.size(), kHeader.size() + 6);
    EXPECT_EQ(wish.substr(0, kHeader.size() + 2), kHeader + "\r\n");
    EXPECT_EQ(wish.substr(wish.size() - 4), "\r\n\r\n") << Printable(wish);
    const auto lineEnds = std::count(wish.begin(), wish.end(), '\n');
    EXPECT_GE(lineEnds, 3) << Printable(wish);
    EXPECT_LE(lineEnds, 11) << Printable(wish);
    EXPECT_EQ(wish.find("\r\n\r\n"), wish.size() - 4) << "an empty line before the end";
  } else {
    EXPECT_EQ(wish, wishBefore);
  }

  // The sysop's terminal saw only the renderer, and never had a query to
  // answer.
  const std::string& sysop = door_->sysopBytes();
  EXPECT_TRUE(RendererOnly(sysop));
  for (const std::string& forbidden : {kEsc + "[6n", kEsc + "]0;", kEsc + "]52;", kEsc + "P",
                                       kEsc + "[?1049h", kEsc + "[c", kEsc + "[>c", kEsc + "c"}) {
    EXPECT_EQ(sysop.find(forbidden), std::string::npos) << Printable(forbidden);
  }
  VirtualScreen replay(harness::ScreenKind::kSysop);
  replay.Feed(sysop);
  EXPECT_EQ(Printable(replay.TakeAnswers()), "") << "the sysop's terminal was made to answer";
}

// Every prompt gets the megabyte (which holds every kind of garbage in
// turn) and the telnet commands on the negotiating line; the other kinds go
// where they can do harm: echoing prompts, and the menu's key reads.
const HostileCase kHostileCases[] = {
    {"MenuRandomMegabyte", Prompt::kMenu, Garbage::kRandomMegabyte, CallerLine::kSocketPair},
    {"MenuTelnetCommandsListen", Prompt::kMenu, Garbage::kTelnetCommands, CallerLine::kListen},
    {"MenuNulAndFfRuns", Prompt::kMenu, Garbage::kNulAndFfRuns, CallerLine::kSocketPair},
    {"MenuHotKeys", Prompt::kMenu, Garbage::kHotKeys, CallerLine::kSocketPair},
    {"EditorRandomMegabyte", Prompt::kEditor, Garbage::kRandomMegabyte, CallerLine::kSocketPair},
    {"EditorTelnetCommandsListen", Prompt::kEditor, Garbage::kTelnetCommands, CallerLine::kListen},
    {"EditorAnswerBack", Prompt::kEditor, Garbage::kAnswerBack, CallerLine::kSocketPair},
    {"EditorNulAndFfRuns", Prompt::kEditor, Garbage::kNulAndFfRuns, CallerLine::kSocketPair},
    {"StopRandomMegabyte", Prompt::kStop, Garbage::kRandomMegabyte, CallerLine::kSocketPair},
    {"StopTelnetCommandsListen", Prompt::kStop, Garbage::kTelnetCommands, CallerLine::kListen},
    {"ContinueRandomMegabyteListen", Prompt::kContinue, Garbage::kRandomMegabyte, CallerLine::kListen},
    {"ContinueAnswerBack", Prompt::kContinue, Garbage::kAnswerBack, CallerLine::kSocketPair},
    {"ChatRandomMegabyte", Prompt::kChat, Garbage::kRandomMegabyte, CallerLine::kSocketPair},
    {"ChatTelnetCommandsListen", Prompt::kChat, Garbage::kTelnetCommands, CallerLine::kListen},
    {"ChatAnswerBack", Prompt::kChat, Garbage::kAnswerBack, CallerLine::kSocketPair},
};

INSTANTIATE_TEST_SUITE_P(PromptsAndGarbage, HostileCaller, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the process is there and not a zombie, without reaping it.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

// Starts V on a long wish.1 and answers N at the first stop, so that the
// door writes to the caller nonstop; returns once well under way.
void StartNonstopDisplay(DoorRun& door) {
  ASSERT_TRUE(harness::session::WaitForMenu(door));
  door.CallerTypes("V");
  ASSERT_TRUE(door.WaitCallerBytes(kStopPrompt)) << door.Describe();
  const size_t mark = door.callerBytes().size();
  door.CallerTypes("N");
  ASSERT_TRUE(door.WaitUntil([&] { return door.callerBytes().size() > mark + 100000; }))
      << door.Describe();
}

// A caller who pauses the output with XOFF, then one who stops reading: the
// door waits on its transmitter without spinning and without dying, and
// ends with the carrier when the caller hangs up. On the real clock: the
// host's short waits are what keeps these loops from spinning, and a fast
// clock would shorten them.
TEST(BrokenCaller, PausedOrUnreadLineCostsNoCpuAndHangUpEndsTheDoor) {
  ScratchDir dir;
  const std::string wish = Lines(30000, 70);  // about 2 MB
  dir.Write("wish.1", wish);
  DoorSetup setup;
  PrepareDoor(dir, setup);
  setup.fakeTime = "";
  setup.realClock = true;
  setup.line = CallerLine::kSocketPair;
  // No terminal: the sysop's side never holds the door up while the test
  // reads nothing.
  setup.console = Console::kHeadless;
  DoorRun door(dir, setup);
  ASSERT_NO_FATAL_FAILURE(StartNonstopDisplay(door));
  const long twoSeconds = 2 * sysconf(_SC_CLK_TCK);

  // XOFF: the output stops, and the wait costs (almost) nothing.
  door.CallerTypes("\x13");
  door.Settle();
  const size_t paused = door.callerBytes().size();
  long before = CpuTicks(door.pid());
  door.Pump(2000);
  EXPECT_LT(CpuTicks(door.pid()) - before, twoSeconds / 4) << "CPU ticks in 2 s of XOFF";
  EXPECT_EQ(door.callerBytes().size(), paused) << "output went on after XOFF";
  ASSERT_FALSE(door.exited()) << door.Describe();
  // XON: it goes on.
  door.CallerTypes("\x11");
  ASSERT_TRUE(door.WaitUntil([&] { return door.callerBytes().size() > paused + 100000; }))
      << door.Describe();

  // The caller stops reading: the line's buffers fill up.
  before = CpuTicks(door.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(CpuTicks(door.pid()) - before, twoSeconds / 4) << "CPU ticks in 2 s unread";
  EXPECT_TRUE(Running(door.pid())) << "the door died while the caller did not read";

  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0) << door.Describe();
  EXPECT_TRUE(dir.Read("wish.1") == wish) << "wish.1 changed";
}

// A caller who vanishes in the middle of the display: the rest goes to the
// local screen only, and the next wait ends the door with the carrier text.
class VanishingCaller : public ::testing::TestWithParam<CallerLine> {};

TEST_P(VanishingCaller, EndsTheDoorWithCarrierLoss) {
  ScratchDir dir;
  const std::string wish = Lines(3000, 70);
  dir.Write("wish.1", wish);
  DoorSetup setup;
  PrepareDoor(dir, setup);
  setup.line = GetParam();
  DoorRun door(dir, setup);
  ASSERT_NO_FATAL_FAILURE(StartNonstopDisplay(door));
  door.CallerHangsUp();
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0) << door.Describe();
  EXPECT_TRUE(door.sysop().Contains(harness::texts::kCarrierText)) << door.Describe();
  EXPECT_TRUE(door.sysop().Contains(wish.substr(wish.size() - 72, 70))) << door.Describe();
  EXPECT_TRUE(dir.Read("wish.1") == wish) << "wish.1 changed";
}

INSTANTIATE_TEST_SUITE_P(Lines, VanishingCaller,
                         ::testing::Values(CallerLine::kSocketPair, CallerLine::kListen),
                         [](const auto& info) {
                           return std::string(info.param == CallerLine::kListen ? "Listen" : "SocketFd");
                         });

// The caller's end of a listen: line, found among this process's
// descriptors: the one TCP socket whose peer is on the loopback. The
// harness reads the line whenever a write would block; this caller writes
// and never reads.
int CallerTcpSocket() {
  int found = -1;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      found = fd;
    }
  }
  closedir(fds);
  return found;
}

// A caller on the negotiating line who floods it with option requests and
// never reads the answers: the door's answers must not pile up in memory.
TEST(NegotiationFlood, UnreadAnswersKeepMemoryBounded) {
  ScratchDir dir;
  DoorSetup setup;
  PrepareDoor(dir, setup);
  setup.line = CallerLine::kListen;
  DoorRun door(dir, setup);
  ASSERT_TRUE(harness::session::WaitForMenu(door));
  const Memory before = ReadMemory(door.pid());
  const int fd = CallerTcpSocket();
  ASSERT_GE(fd, 0);
  // Each request is refused with an answer of the same size.
  std::string flood;
  for (int i = 0; i < 64 * 1024; ++i) flood += Bytes({kIac, kWill, 24, kIac, kDo, 24});
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent < (64u << 20) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = send(fd, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  const Memory after = ReadMemory(door.pid());
  EXPECT_LT(after.peakKb - before.rssKb, 8 * 1024)
      << "VmRSS " << before.rssKb << " kB before, VmHWM " << after.peakKb << " kB after " << sent
      << " bytes of option requests, none of the answers read";
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

// A connection that dies without a word (no FIN, no reset) is noticed by
// the door's own socket timers: its end of an idle listen: connection runs
// the keepalive timer, due within two minutes.
TEST(DeadConnection, IdleListenConnectionRunsTheKeepaliveTimer) {
  ScratchDir dir;
  DoorSetup setup;
  PrepareDoor(dir, setup);
  setup.line = CallerLine::kListen;
  DoorRun door(dir, setup);
  ASSERT_TRUE(harness::session::WaitForMenu(door));
  const int fd = CallerTcpSocket();
  ASSERT_GE(fd, 0);
  sockaddr_in mine{}, doors{};
  socklen_t length = sizeof mine;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length), 0);
  length = sizeof doors;
  ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&doors), &length), 0);
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", ntohs(doors.sin_port));
  std::snprintf(remote, sizeof remote, "0100007F:%04X", ntohs(mine.sin_port));
  // /proc/net/tcp: sl local rem st tx:rx tr:when ...; timer 2 is keepalive,
  // `when` in clock ticks.
  std::ifstream table("/proc/net/tcp");
  std::string line, timer;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sl, l, r, st, queues, tr;
    fields >> sl >> l >> r >> st >> queues >> tr;
    if (l == local && r == remote) timer = tr;
  }
  ASSERT_EQ(timer.size(), 11u) << "the door's end of the connection is not in /proc/net/tcp";
  EXPECT_EQ(timer.substr(0, 2), "02") << "no keepalive timer on the door's socket: " << timer;
  EXPECT_LE(std::stol(timer.substr(3), nullptr, 16), 120L * sysconf(_SC_CLK_TCK)) << timer;
  door.CallerTypes("Q");
  ASSERT_TRUE(door.WaitExit()) << door.Describe();
  EXPECT_EQ(door.exitCode(), 0);
}

}  // namespace
