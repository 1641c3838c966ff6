// DOOR32.SYS on the test PC: the eleven lines into the caller record, the
// comm type and handle handed to the PC as COM1's line, and every failure
// line byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/startup/comm_handle.h"
#include "door/startup/drop_files.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

using unit::S;
using unit::TempDir;

// Builds DOOR32.SYS texts, runs ReadDoor32Sys on them on the simulated PC and checks what it
// leaves in CallerInfo, in the recorded hand-over of the comm handle and on standard output.
// Door32Sys gives a good file as a list of lines, With and Cut alter copies of it, and Lines joins
// them into the bytes that RunDoor32 writes and reads. The results sit in globals, so ExpectCaller
// and ExpectHandOver have to run before the next RunDoor32 resets them. A good file makes the
// reader return silently; a bad one ends the program with exit code 0 and one message.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// A telnet caller as a BBS of today writes it.
std::vector<std::string> Door32Sys() {
  // In file order: comm type (0 local, 1 serial, 2 telnet), handle, rate, BBS name, a line whose
  // value is not checked here, real name, alias, security level, minutes, emulation and node
  // number.
  return {"2", "7", "115200", "Mystic BBS 1.12", "42", "John Smith", "Johnny", "100", "57", "1", "3"};
}

std::vector<std::string> With(std::vector<std::string> lines, std::vector<std::pair<int, std::string>> changes) {
  // Line numbers count from 1 as in the file. A change past the end first pads the list with empty
  // lines, so the index below is always in range for numbers from 1 up.
  for (auto& [line, text] : changes) {
    while (static_cast<int>(lines.size()) < line) lines.push_back("");
    lines[static_cast<size_t>(line - 1)] = text;
  }
  return lines;
}

std::vector<std::string> Cut(std::vector<std::string> lines, size_t keep) {
  lines.resize(keep);
  return lines;
}

// Runs the reader on the file; the exit code, or -1 when it returned.
int RunDoor32(const TempDir& dir, const std::string& fileName, const std::string& content, int answer = 0) {
  dir.Write(fileName, content);
  testpc::Reset();
  testpc::SetComHandleAnswer(answer);
  ResetCallerInfo();
  // The reader appends the file name to DropPath, so the path has to end in a separator. It goes
  // in as a backslash and comes out in the failure messages as a forward slash.
  CallerInfo.DropPath = Str((dir.path.string() + "\\").c_str());
  return testpc::Run(ReadDoor32Sys);
}

// The table rows fill this by position, so the order of the fields is part of every row. A local
// caller has port 0 and rate 0.
struct Caller {
  std::string name, alias;
  bool ansi;
  int security, minutes;
  int32_t baud;
  int port, node;
};

void ExpectCaller(const Caller& want) {
  EXPECT_EQ(S(CallerInfo.UserName), want.name);
  EXPECT_EQ(S(CallerInfo.UserAlias), want.alias);
  EXPECT_EQ(S(CallerInfo.UserCity), "");
  EXPECT_EQ(S(CallerInfo.UserPhone), "");
  EXPECT_EQ(CallerInfo.AnsiGraphics, want.ansi);
  EXPECT_EQ(CallerInfo.SecurityLevel, want.security);
  EXPECT_EQ(CallerInfo.MinutesAllowed, want.minutes);
  EXPECT_EQ(CallerInfo.BaudRate, want.baud);
  EXPECT_EQ(CallerInfo.ComPort, want.port);
  EXPECT_EQ(CallerInfo.NodeNumber, want.node);
  EXPECT_FALSE(CallerInfo.ErrorCorrecting);
}

struct HandOver {
  bool called;
  int32_t handle;
  bool socket;
};

void ExpectHandOver(const HandOver& want) {
  const auto& calls = testpc::ComHandleCalls();
  if (!want.called) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  // Stops this helper before calls[0] is touched when no hand-over was recorded.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].port, 1);
  EXPECT_EQ(calls[0].handle, want.handle);
  EXPECT_EQ(calls[0].socket, want.socket);
}

TEST(Door32Sys, FillsTheCallerAndHandsOverTheLine) {
  struct Case {
    const char* label;
    const char* fileName;
    std::string content;
    Caller want;
    HandOver handOver;
  };
  const Case cases[] = {
      {"telnet", "DOOR32.SYS", Lines(Door32Sys()), {"Johnny", "Johnny", true, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"telnet, CR LF, lower-case name", "door32.sys", Lines(Door32Sys(), "\r\n"),
       {"Johnny", "Johnny", true, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"serial", "Door32.Sys", Lines(With(Door32Sys(), {{1, "1"}, {2, "5"}, {3, "38400"}})),
       {"Johnny", "Johnny", true, 100, 57, 38400, 1, 3}, {true, 5, false}},
      {"local: handle and rate lines unread", "DOOR32.SYS", Lines(With(Door32Sys(), {{1, "0"}, {2, "none"}, {3, "fast"}})),
       {"Johnny", "Johnny", true, 100, 57, 0, 0, 3}, {false, 0, false}},
      {"no handle line: the real name", "DOOR32.SYS", Lines(With(Door32Sys(), {{7, ""}})),
       {"John Smith", "", true, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"telnet with rate 0 stays remote", "DOOR32.SYS", Lines(With(Door32Sys(), {{3, "0"}})),
       {"Johnny", "Johnny", true, 100, 57, 38400, 1, 3}, {true, 7, true}},
      {"emulation 0: no ANSI", "DOOR32.SYS", Lines(With(Door32Sys(), {{10, "0"}})),
       {"Johnny", "Johnny", false, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"emulation 4", "DOOR32.SYS", Lines(With(Door32Sys(), {{10, "4"}})),
       {"Johnny", "Johnny", true, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"emulation 5", "DOOR32.SYS", Lines(With(Door32Sys(), {{10, "5"}})),
       {"Johnny", "Johnny", false, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"ends after line 7", "DOOR32.SYS", Lines(Cut(Door32Sys(), 7)),
       {"Johnny", "Johnny", false, 0, 0, 115200, 1, 0}, {true, 7, true}},
      {"numbers with words, Ctrl-Z end", "DOOR32.SYS",
       Lines(With(Door32Sys(), {{2, "7 socket"}, {9, "57 min"}})) + "\x1a" "garbage",
       {"Johnny", "Johnny", true, 100, 57, 115200, 1, 3}, {true, 7, true}},
      {"empty security line shifts the later numbers", "DOOR32.SYS", Lines(With(Door32Sys(), {{8, ""}})),
       {"Johnny", "Johnny", true, 57, 1, 115200, 1, 0}, {true, 7, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    EXPECT_EQ(RunDoor32(dir, c.fileName, c.content), -1) << testpc::StdOutText();
    EXPECT_EQ(testpc::StdOutText(), "");
    ExpectCaller(c.want);
    ExpectHandOver(c.handOver);
  }
}

TEST(Door32Sys, FailuresEndTheStartWithTheirLine) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    int answer;  // the PC's answer to the hand-over
    std::string message;  // after the two BELs and 0xFE; "@" stands for the directory
  };
  // The first five rows have a good file and fail through the PC's answer; the same
  // DosUnknownMedia reads "not a socket" for comm type 2 and "not a tty" for type 1. The last
  // three have answer 0 and fail on the file's own content.
  const Case cases[] = {
      {"handle not open", Door32Sys(), DosInvalidHandle, " ERROR: DOOR32.SYS comm handle 7 is not an open descriptor!"},
      {"telnet handle not a socket", Door32Sys(), DosUnknownMedia, " ERROR: DOOR32.SYS comm handle 7 is not a socket!"},
      {"serial handle not a tty", With(Door32Sys(), {{1, "1"}}), DosUnknownMedia,
       " ERROR: DOOR32.SYS comm handle 7 is not a tty!"},
      {"tty not to be opened", With(Door32Sys(), {{1, "1"}}), DosAccessDenied,
       " ERROR: DOOR32.SYS comm handle 7: access denied!"},
      {"a PC without such lines", Door32Sys(), DosInvalidFunction,
       " ERROR: DOOR32.SYS comm handle 7 cannot be used as COM1!"},
      {"unknown comm type", With(Door32Sys(), {{1, "3"}}), 0, " ERROR: DOOR32.SYS comm type 3 is not 0, 1 or 2!"},
      {"letters for the security level", With(Door32Sys(), {{8, "high"}}), 0,
       " ERROR reading from file: @DOOR32.SYS!"},
      {"letters for the handle", With(Door32Sys(), {{2, "socket"}}), 0, " ERROR reading from file: @DOOR32.SYS!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    EXPECT_EQ(RunDoor32(dir, "DOOR32.SYS", Lines(c.lines), c.answer), 0);
    std::string message = c.message;
    if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, dir.path.string() + "/");
    EXPECT_EQ(testpc::StdOutText(), "\a\a\xFE" + message + "\r\n");
  }
  // RunDoor32 always writes the file, so the missing-file case repeats its steps here on an empty
  // directory. The handle must not reach the PC.
  TempDir dir;
  testpc::Reset();
  ResetCallerInfo();
  CallerInfo.DropPath = Str((dir.path.string() + "\\").c_str());
  EXPECT_EQ(testpc::Run(ReadDoor32Sys), 0);
  EXPECT_EQ(testpc::StdOutText(), "\a\a\xFE ERROR: " + dir.path.string() + "/DOOR32.SYS not found!\r\n");
  EXPECT_TRUE(testpc::ComHandleCalls().empty());
}

}  // namespace
