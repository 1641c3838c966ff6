// The sysop steps in, black-box, with a caller on a socket (fd:N): Alt-D
// runs a shell on the sysop's terminal while the caller waits, F10 opens a
// chat (the split screen for an ANSI caller, line mode for a caller whose
// terminal does not answer the probe), and afterwards both screens show
// the screen of before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::CallerLine;
using harness::DoorRun;
using harness::DoorSetup;
using harness::Printable;
using harness::ScratchDir;
using harness::ShowsInColour;
using harness::VirtualScreen;
namespace keys = harness::keys;

const std::string kClock = "@1995-03-07 10:00:00 x5";
using harness::texts::kChatEntered;
using harness::texts::kNoWishes;
using harness::texts::kSelection;
const std::string kDropped = "Your sysop has dropped to DOS.....";
const std::string kTypeExit = "Type EXIT to return to the door.....";

// What a screen showed at one moment: cells and cursor.
struct ScreenCopy {
  uint8_t chars[VirtualScreen::kRows][VirtualScreen::kColumns];
  uint8_t attributes[VirtualScreen::kRows][VirtualScreen::kColumns];
  int column, row;

  explicit ScreenCopy(const VirtualScreen& s) : column(s.CursorColumn()), row(s.CursorRow()) {
    for (int r = 1; r <= VirtualScreen::kRows; ++r) {
      for (int c = 1; c <= VirtualScreen::kColumns; ++c) {
        chars[r - 1][c - 1] = s.Char(c, r);
        attributes[r - 1][c - 1] = s.Attribute(c, r);
      }
    }
  }
};

// Rows 1 to 23 as in the copy, row 23 only up to column 78 (the rebuild
// leaves its last two cells out), characters and colours (a blank shows
// only its background); and the cursor where it was, when asked.
::testing::AssertionResult ShowsScreenOfBefore(const VirtualScreen& s, const ScreenCopy& before, bool colours,
                                               bool cursor) {
  int differences = 0;
  std::string where;
  for (int r = 1; r <= 23; ++r) {
    for (int c = 1; c <= (r == 23 ? 78 : 80); ++c) {
      uint8_t ch = s.Char(c, r), attr = s.Attribute(c, r);
      uint8_t wantCh = before.chars[r - 1][c - 1], wantAttr = before.attributes[r - 1][c - 1];
      bool same = ch == wantCh &&
                  (!colours || attr == wantAttr || (ch == ' ' && (attr & 0xF0) == (wantAttr & 0xF0)));
      if (!same && ++differences <= 8) {
        char line[96];
        std::snprintf(line, sizeof line, "  (%d,%d): %02X attr %02X, before %02X attr %02X\n", c, r, ch, attr, wantCh,
                      wantAttr);
        where += line;
      }
    }
  }
  if (differences > 0) {
    return ::testing::AssertionFailure() << differences << " cells differ from before:\n" << where << s.Dump();
  }
  if (cursor && (s.CursorColumn() != before.column || s.CursorRow() != before.row)) {
    return ::testing::AssertionFailure() << "cursor at (" << s.CursorColumn() << "," << s.CursorRow()
                                         << "), before at (" << before.column << "," << before.row << ")";
  }
  return ::testing::AssertionSuccess();
}

class SysopStepsIn : public ::testing::Test {
 protected:
  void StartDoor(const std::string& graphics = "GR") {
    harness::DropCaller caller;
    caller.graphics = graphics;
    DoorSetup setup;
    setup.line = CallerLine::kSocketPair;
    setup.fakeTime = kClock;
    setup.env = {{"COMSPEC", "/bin/sh"}, {"SHELL", "/bin/sh"}, {"PS1", "sysop$ "}};
    door_ = harness::session::StartDoorSysCall(dir_, setup, caller);
    ASSERT_TRUE(door_->WaitUntil([&] {
      return door_->callerBytes().find(kSelection) != std::string::npos && door_->sysop().Contains(kSelection);
    })) << door_->Describe();
    door_->Settle();
  }
  // Both screens show `text` at (column, row) in `attribute`.
  ::testing::AssertionResult BothShow(int column, int row, const std::string& text, uint8_t attribute) {
    door_->WaitUntil([&] { return door_->sysop().Shows(column, row, text) && door_->caller().Shows(column, row, text); });
    auto sysop = ShowsInColour(door_->sysop(), column, row, text, attribute);
    if (!sysop) return ::testing::AssertionFailure() << "sysop's screen: " << sysop.message();
    auto caller = ShowsInColour(door_->caller(), column, row, text, attribute);
    if (!caller) return ::testing::AssertionFailure() << "caller's screen: " << caller.message();
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult BothTrimmed(int row, const std::string& text) {
    for (const VirtualScreen* s : {&door_->sysop(), &door_->caller()}) {
      if (s->TrimmedRow(row) != text) {
        return ::testing::AssertionFailure() << (s == &door_->sysop() ? "sysop" : "caller") << " row " << row
                                             << " is \"" << s->TrimmedRow(row) << "\", expected \"" << text
                                             << "\"\n" << s->Dump();
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Waits until both screens show the screen of before again.
  void ExpectScreensOfBefore(const ScreenCopy& sysop, const ScreenCopy& caller, bool colours, bool cursor) {
    door_->WaitUntil([&] {
      return ShowsScreenOfBefore(door_->sysop(), sysop, colours, cursor) &&
             ShowsScreenOfBefore(door_->caller(), caller, colours, cursor);
    });
    door_->Settle();
    EXPECT_TRUE(ShowsScreenOfBefore(door_->sysop(), sysop, colours, cursor)) << "sysop's screen";
    EXPECT_TRUE(ShowsScreenOfBefore(door_->caller(), caller, colours, cursor)) << "caller's screen";
  }
  void Quit() {
    door_->CallerTypes("Q");
    ASSERT_TRUE(door_->WaitExit()) << door_->Describe();
    EXPECT_EQ(door_->exitCode(), 0);
  }

  ScratchDir dir_;
  std::unique_ptr<DoorRun> door_;
};

TEST_F(SysopStepsIn, ShellOnTheSysopsTerminalThenTheScreenOfBefore) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  const ScreenCopy sysop(door_->sysop()), caller(door_->caller());
  ASSERT_EQ(caller.column, 47);
  ASSERT_EQ(caller.row, 11);
  size_t mark = door_->callerBytes().size();
  door_->TypeLocal(keys::kAltD);
  // The caller is told, in yellow below the menu; the sysop gets a shell.
  ASSERT_TRUE(door_->WaitCallerContains(kDropped)) << door_->Describe();
  EXPECT_TRUE(ShowsInColour(door_->caller(), 1, 12, kDropped, 0x0E));
  ASSERT_TRUE(door_->WaitSysopContains(kTypeExit)) << door_->Describe();
  door_->TypeLocal("echo shell$((6*7))\r");
  // The shell's answer (the command's echo shows it unexpanded).
  ASSERT_TRUE(door_->WaitSysopContains("shell42")) << door_->Describe();
  door_->TypeLocal("exit\r");
  ExpectScreensOfBefore(sysop, caller, true, true);
  // Nothing of the shell reached the caller.
  EXPECT_EQ(door_->callerBytes().find("shell42", mark), std::string::npos);
  EXPECT_EQ(door_->callerBytes().find(kTypeExit, mark), std::string::npos);
  EXPECT_TRUE(door_->sysop().Shows(2, 24, "TEST USER ")) << door_->Describe();

  // Keys the caller types during a shell wait and are read afterwards:
  // V shows the wish lists once the sysop is back.
  mark = door_->callerBytes().size();
  door_->TypeLocal(keys::kAltD);
  ASSERT_TRUE(door_->WaitCallerBytes(kDropped, mark)) << door_->Describe();
  ASSERT_TRUE(door_->WaitUntil([&] { return door_->sysop().Shows(1, 1, kTypeExit); })) << door_->Describe();
  door_->CallerTypes("V");
  door_->TypeLocal("echo still$((6*7))\r");
  ASSERT_TRUE(door_->WaitSysopContains("still42")) << door_->Describe();
  EXPECT_EQ(door_->callerBytes().find("No Wishes", mark), std::string::npos) << "V read during the shell";
  door_->TypeLocal("exit\r");
  ASSERT_TRUE(door_->WaitCaller(1, 1, kNoWishes)) << door_->Describe();
  ASSERT_TRUE(door_->WaitSysop(1, 1, kNoWishes)) << door_->Describe();
  Quit();
}

TEST_F(SysopStepsIn, SplitScreenChat) {
  ASSERT_NO_FATAL_FAILURE(StartDoor());
  const ScreenCopy sysop(door_->sysop()), caller(door_->caller());
  door_->TypeLocal(keys::kF10);
  ASSERT_TRUE(BothShow(33, 11, "[", 0x0E)) << door_->Describe();
  const std::string line(32, '\xCD');
  EXPECT_TRUE(BothShow(1, 11, line, 0x0E));
  EXPECT_TRUE(BothShow(34, 11, " Chat Mode ", 0x0A));
  EXPECT_TRUE(BothShow(45, 11, "]" + std::string(35, '\xCD'), 0x0E));
  for (int row : {1, 10, 12, 21, 23}) EXPECT_TRUE(BothTrimmed(row, "")) << row;

  // Each side in its half and its colour; the cursor follows the side.
  door_->TypeLocal("Hello");
  EXPECT_TRUE(BothShow(1, 1, "Hello", 0x0F));
  door_->CallerTypes("Hi there");
  EXPECT_TRUE(BothShow(1, 12, "Hi there", 0x0B));
  door_->TypeLocal("!");
  EXPECT_TRUE(BothShow(1, 1, "Hello!", 0x0F));
  door_->CallerTypes("?");
  EXPECT_TRUE(BothShow(1, 12, "Hi there?", 0x0B));

  // 79 letters without a blank: the 80th starts the next row alone and the
  // full row stays.
  const std::string letters(79, 'a');
  door_->TypeLocal("\r" + letters + "b");
  ASSERT_TRUE(BothShow(1, 3, "b", 0x0F)) << door_->Describe();
  EXPECT_TRUE(BothTrimmed(2, letters));
  EXPECT_TRUE(BothTrimmed(3, "b"));

  // A five-letter word at columns 75 to 79 after a blank at 74: one more
  // letter erases 74 to 79 and the word goes on at the next row's start,
  // the column standing at 7.
  const std::string row4(73, 'c');
  door_->TypeLocal("\r" + row4 + " fghij" + "k");
  ASSERT_TRUE(BothShow(1, 5, "fghijk", 0x0F)) << door_->Describe();
  door_->TypeLocal("l");
  ASSERT_TRUE(BothShow(1, 5, "fghijkl", 0x0F)) << door_->Describe();
  EXPECT_TRUE(BothTrimmed(4, row4));
  EXPECT_TRUE(BothTrimmed(5, "fghijkl"));

  // The eleventh sysop line: rows 7 to 10 move to rows 1 to 4, rows 5 to
  // 10 are blanked, typing goes on at row 5; the caller's half stays.
  door_->TypeLocal("\rsix\rseven\reight\rnine\rten\releven");
  ASSERT_TRUE(BothShow(1, 5, "eleven", 0x0F)) << door_->Describe();
  const char* moved[] = {"seven", "eight", "nine", "ten"};
  for (int row = 1; row <= 4; ++row) {
    EXPECT_TRUE(BothTrimmed(row, moved[row - 1]));
    EXPECT_TRUE(BothShow(1, row, moved[row - 1], 0x0F));
  }
  EXPECT_TRUE(BothTrimmed(5, "eleven"));
  for (int row = 6; row <= 10; ++row) EXPECT_TRUE(BothTrimmed(row, "")) << row;
  EXPECT_TRUE(BothShow(1, 11, line + "[", 0x0E));
  EXPECT_TRUE(BothShow(34, 11, " Chat Mode ", 0x0A));
  EXPECT_TRUE(BothTrimmed(12, "Hi there?"));

  // The caller's half the same way: rows 18 to 21 move to rows 12 to 15,
  // typing goes on at row 16; the sysop's half stays.
  door_->CallerTypes("\rc13\rc14\rc15\rc16\rc17\rc18\rc19\rc20\rc21\rc22");
  ASSERT_TRUE(BothShow(1, 16, "c22", 0x0B)) << door_->Describe();
  for (int row = 12; row <= 15; ++row) EXPECT_TRUE(BothShow(1, row, "c" + std::to_string(row + 6), 0x0B));
  for (int row = 17; row <= 21; ++row) EXPECT_TRUE(BothTrimmed(row, "")) << row;
  EXPECT_TRUE(BothTrimmed(5, "eleven"));
  EXPECT_TRUE(BothShow(1, 11, line + "[", 0x0E));

  // ESC ends the chat: the menu as it was, colours and cursor included.
  door_->TypeLocal("\x1b");
  ExpectScreensOfBefore(sysop, caller, true, true);
  EXPECT_TRUE(door_->sysop().Shows(2, 24, "TEST USER ")) << door_->Describe();
  Quit();
}

// A caller without ANSI whose terminal does not answer the cursor-position
// probe gets line mode: no colour or position, both sides in one running
// text between the entered and ended lines.
TEST_F(SysopStepsIn, LineModeChatForACallerWithoutAnsi) {
  ASSERT_NO_FATAL_FAILURE(StartDoor("NG"));
  const ScreenCopy sysop(door_->sysop()), caller(door_->caller());
  size_t mark = door_->callerBytes().size();
  door_->TypeLocal(keys::kF10);
  ASSERT_TRUE(door_->WaitCallerBytes("\x1b[6n\b \b\b \b\b \b\b \b", mark)) << Printable(door_->callerBytes().substr(mark));
  ASSERT_TRUE(door_->WaitCallerBytes("\r\n" + kChatEntered + "\r\n\r\n", mark))
      << Printable(door_->callerBytes().substr(mark));
  ASSERT_TRUE(door_->WaitSysopContains(kChatEntered)) << door_->Describe();
  door_->TypeLocal("hello there\r");
  ASSERT_TRUE(door_->WaitCallerContains("hello there")) << door_->Describe();
  door_->CallerTypes("hi sysop\r");
  ASSERT_TRUE(door_->WaitSysopContains("hi sysop")) << door_->Describe();
  ASSERT_TRUE(door_->WaitCallerContains("hi sysop")) << door_->Describe();
  door_->TypeLocal("\x1b");
  ASSERT_TRUE(door_->WaitCallerBytes("\r\nChat mode ended..........\r\n", mark))
      << Printable(door_->callerBytes().substr(mark));
  const std::string sent = door_->callerBytes().substr(mark);
  EXPECT_LT(sent.find(kChatEntered), sent.find("hello there"));
  EXPECT_LT(sent.find("hi sysop"), sent.find("Chat mode ended"));
  // No colour or cursor command in the whole chat.
  EXPECT_EQ(sent.find("\x1b["), sent.find("\x1b[6n")) << Printable(sent);
  EXPECT_EQ(sent.find("\x1b[", sent.find("\x1b[6n") + 1), std::string::npos) << Printable(sent);
  // The screen of before is rebuilt without colour; the local cursor stays
  // after the rebuild's blank at row 23, column 79.
  ExpectScreensOfBefore(sysop, caller, false, false);
  EXPECT_EQ(door_->sysop().CursorRow(), 23);
  EXPECT_EQ(door_->sysop().CursorColumn(), 79);
  Quit();
}

// The chat's ANSI probe of a caller without ANSI, while the caller answers
// and then keeps sending a byte every half second: the probe ends within a
// few seconds (and the chat begins), and the sysop's F9 during it ends the
// door at once. On the real clock, which the caller's pace is measured in.
struct ProbeCase {
  const char* name;
  bool pressF9;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class AnsiProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(AnsiProbe, EndsWhateverTheCallerSends) {
  const ProbeCase& c = GetParam();
  ScratchDir dir;
  harness::DropCaller caller;
  caller.graphics = "NG";
  DoorSetup setup;
  setup.line = CallerLine::kSocketPair;
  setup.realClock = true;
  auto door = harness::session::StartDoorSysCall(dir, setup, caller);
  ASSERT_TRUE(door->WaitCallerBytes(kSelection)) << door->Describe();
  door->Settle(200);
  const size_t mark = door->callerBytes().size();
  door->TypeLocal(keys::kF10);
  ASSERT_TRUE(door->WaitCallerBytes("\x1b[6n", mark)) << Printable(door->callerBytes().substr(mark));
  door->CallerTypes("\x1b[");

  using Clock = std::chrono::steady_clock;
  const auto answered = Clock::now();
  auto nextByte = answered + std::chrono::milliseconds(500);
  auto from = answered;
  bool pressed = false;
  auto over = [&] { return c.pressF9 ? door->exited() : door->sysop().Contains("Chat Mode"); };
  while (!over() && Clock::now() - answered < std::chrono::seconds(20)) {
    door->Pump(10);
    if (Clock::now() >= nextByte) {
      door->CallerTypes("1");
      nextByte += std::chrono::milliseconds(500);
    }
    if (c.pressF9 && !pressed && Clock::now() - answered >= std::chrono::milliseconds(1000)) {
      door->TypeLocal(keys::kF9);
      pressed = true;
      from = Clock::now();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
  std::printf("[ figure   ] %s: over %.3f s after the %s\n", c.name, seconds, c.pressF9 ? "F9" : "answer");
  ASSERT_TRUE(over()) << door->Describe();
  // Two seconds of reply at most, then the chat; F9 within a tick or two.
  EXPECT_LT(seconds, c.pressF9 ? 2.0 : 5.0);
  if (!c.pressF9) door->TypeLocal(keys::kF9);
  ASSERT_TRUE(door->WaitExit()) << door->Describe();
  EXPECT_EQ(door->exitCode(), 0);
  EXPECT_EQ(door->TerminalDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Chat, AnsiProbe,
                         ::testing::Values(ProbeCase{"TheChatBegins", false}, ProbeCase{"F9EndsTheDoor", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
