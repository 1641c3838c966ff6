// F10 chat: the split screen, line mode, the probe for ANSI and the timed
// serial read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/io/output.h"
#include "door/serial/uart.h"
#include "door/startup/door_start.h"
#include "door/sysop/chat.h"
#include "door/sysop/dos_shell.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/harness/expected_texts.h"

namespace {

using harness::texts::kCarrierText;
using harness::texts::kChatEntered;
using harness::texts::kChatTitle;

// DOS colours 8 to 15 are the bold form of 0 to 7, and ANSI numbers red and blue the other way
// round. So 15 is bold 37, 11 (8 + 3, cyan) is bold 36 and 14 (8 + 6) is bold 33.
const std::string SysopColourSeq = "\x1b[0;1;37;40m";   // 15 on 0
const std::string CallerColourSeq = "\x1b[0;1;36;40m";  // 11 on 0
const std::string YellowSeq = "\x1b[0;1;33;40m";        // 14 on 0
const std::string GreenSeq = "\x1b[0;1;32;40m";         // 10 on 0
// The request for the cursor position, then four times backspace, blank, backspace: one erasure
// for each of the four bytes of the request, which a terminal without ANSI may have shown as text.
const std::string Probe = "\x1b[6n\b \b\b \b\b \b\b \b";
const char Esc = 27;

std::string Blanks(size_t n) { return std::string(n, ' '); }
// Row text padded with blanks to 80 columns.
std::string Row(const std::string& text) { return text + Blanks(80 - text.size()); }

// The receive buffer is a ring, so equal read and write indexes mean that the door has taken
// everything.
bool ReceiveBufferEmpty() { return RxReadIndex == RxWriteIndex; }

// Everything the caller received so far, kept across looks.
std::string sentSoFar;
// Looks without using up: a step's condition can search the output again and again, and a later
// TakeSent still returns all of it, the probe included.
const std::string& SentSoFar() {
  sentSoFar += testpc::LineTakeSent();
  return sentSoFar;
}
std::string TakeSent() {
  SentSoFar();
  std::string all;
  // The swap leaves the collected text empty, so the next TakeSent returns only what is sent after
  // this one.
  all.swap(sentSoFar);
  return all;
}

// One step of a script: it runs once `ready` holds (always when empty).
struct Step {
  // A template, because a lambda would otherwise need two user-defined conversions (to
  // std::function, then to Step), and the language allows only one in an implicit conversion.
  template <class Action>
  Step(Action action) : act(std::move(action)) {}  // a bare action is a step
  template <class Action, class Condition>
  Step(Action action, Condition condition) : act(std::move(action)), ready(std::move(condition)) {}
  std::function<void()> act;
  std::function<bool()> ready;
};

// Steps that run one after the other whenever the door finds nothing to
// read: each step starts only when the keys and received characters of the
// step before have been taken. A script that runs out ends the chat with
// ESC, so a fault cannot hang the test.
class Script {
 public:
  // The hook holds a pointer to this object, so a Script has to stay where it is and outlive the
  // run that it drives. The destructor takes the hook away again.
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    auto* self = this;
    testpc::SetIdleHook([self] { self->Idle(); });
  }
  ~Script() { testpc::SetIdleHook(nullptr); }
  // True as soon as the last step has been started. The ESC pushed after the steps does not count.
  bool Finished() const { return next_ == steps_.size(); }

 private:
  void Idle() {
    // Waits until the input of the step before is used up. A step that looks at the screen
    // therefore sees the result of all that was typed or received before it.
    if (testpc::KeysLeft() != 0 || !ReceiveBufferEmpty()) return;
    if (next_ < steps_.size()) {
      // A step that is not ready holds back the ones behind it; its condition is asked again at
      // the next idle call.
      if (steps_[next_].ready && !steps_[next_].ready()) return;
      steps_[next_++].act();
    } else if (!escapePushed_) {
      // Pushed once only. The key buffer is empty again after the chat has taken the ESC, and a
      // second one would be left over for whatever reads keys next.
      escapePushed_ = true;
      testpc::PushKey(Esc);
    }
  }
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool escapePushed_ = false;
};

// Searches row by row, all 25 of them, so a text that runs over the edge into the next row is not
// found.
bool ScreenShows(const std::string& text) {
  for (int y = 1; y <= 25; ++y) {
    if (testpc::ScreenRow(y).find(text) != std::string::npos) return true;
  }
  return false;
}

class ChatTest : public ::testing::Test {
 protected:
  // Tests with several cases also call this at the start of each case, so it has to set back
  // everything that a run of the chat can leave changed.
  void SetUp() override {
    testpc::Reset();
    ResetCallerInfo();
    ResetComDriver();
    ResetAnsiInterpreter();
    ChatActive = false;
    StatusHelpShown = false;
    SnowCheck = false;
    VideoSegment = 0xB800;
    // Ten o'clock is 36000000 ms after midnight, the figure that the status line test subtracts
    // from the clock.
    StartTime = {10, 0, 0};
    // The door writes in rows 1 to 23 only; row 24, where the status line test looks, lies outside
    // the window.
    SetWindow(1, 1, 80, 23);
    sentSoFar.clear();
  }
  void TearDown() override { testpc::SetIdleHook(nullptr); }

  // Makes the call a remote one. A test that leaves this out runs as a local call. The line is
  // attached before the port is opened, and whatever opening sends is thrown away, so that
  // expected output starts with the chat.
  static void RemoteCaller(bool ansi, int32_t baud = 2400) {
    CallerInfo.BaudRate = baud;
    CallerInfo.ComPort = 1;
    CallerInfo.AnsiGraphics = ansi;
    testpc::AttachLine(1);
    ComOpen(1);
    TakeSent();
  }

  // Gives -1 when the chat returns to its caller, and the exit code when the door ends the program
  // inside it, which is 0 after a lost carrier.
  static int RunChat() { return testpc::Run([] { ChatMode(); }); }
};

std::string SplitScreenSetUp() {
  // Row 11 is filled with 80 double lines first, then the title is written over it from column 33:
  // a bracket, 11 green characters in columns 34 to 44, and a bracket in column 45. The cursor
  // ends at the top left in the sysop's colour.
  return "\x1b[2J\x1b[H\x1b[11;1H" + YellowSeq + std::string(80, static_cast<char>(205)) + "\x1b[11;33H[" + GreenSeq +
         " Chat Mode " + YellowSeq + "]\x1b[1;1H" + SysopColourSeq;
}

TEST_F(ChatTest, SplitScreenDrawsTheDividerAndTitleOnBothScreens) {
  RemoteCaller(true);
  std::string sent, row11;
  std::vector<uint8_t> attributes;
  int x = 0, y = 0;
  uint8_t attribute = 0;
  bool active = false;
  {
    // Everything is read within the step, because the end of the chat puts the former screen back.
    // With no step left, the script then pushes the ESC that ends the chat.
    Script script({[&] {
      sent = TakeSent();
      row11 = testpc::ScreenRow(11);
      for (int c = 1; c <= 80; ++c) attributes.push_back(testpc::ScreenAttr(c, 11));
      x = testpc::CursorScreenX();
      y = testpc::CursorScreenY();
      attribute = TextAttribute;
      active = ChatActive;
    }});
    EXPECT_EQ(RunChat(), -1);
  }
  EXPECT_EQ(sent, SplitScreenSetUp());
  // 32 double lines, the 13 characters of the title and 35 double lines make the 80 columns.
  EXPECT_EQ(row11, std::string(32, '\xcd') + kChatTitle + std::string(35, '\xcd'));
  for (int c = 1; c <= 80; ++c) {
    // Green (0A) covers only the words with the blanks around them; the brackets in columns 33 and
    // 45 have the yellow (0E) of the line.
    EXPECT_EQ(attributes[c - 1], c >= 34 && c <= 44 ? 0x0A : 0x0E) << "column " << c;
  }
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(attribute, 0x0F);
  EXPECT_TRUE(active);
  // The flag was set during the chat and has to be cleared by its end.
  EXPECT_FALSE(ChatActive);
}

// Typing into one half: the rows of that half afterwards and the cursor.
struct TypingCase {
  const char* name;
  std::string input;
  std::vector<std::string> rows;  // from the half's top row
  int cursorX, cursorRowInHalf;   // cursor row counted from the half's top (1)
};

// The parameter is the side that types: false for the sysop at the keyboard, true for the caller
// on the line.
class ChatTypingTest : public ChatTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChatTypingTest, EachHalfWrapsAndEditsOnItsOwn) {
  const bool callerSide = GetParam();
  // The divider stands in row 11, so the sysop has rows 1 to 10 and the caller rows 12 to 21.
  const int top = callerSide ? 12 : 1;
  // Text fills columns 1 to 79. With 73 letters, a blank and "hello" the row is full, so X takes
  // "hello" along to the next row; with Z that makes 7 characters and the cursor stands in column
  // 8. A blank at the break is dropped, and a word of 79 letters is not moved.
  const TypingCase cases[] = {
      {"79 letters without a blank", std::string(79, 'b') + "c", {std::string(79, 'b'), "c"}, 2, 2},
      {"five-letter word at columns 75 to 79",
       std::string(73, 'a') + " helloXZ",
       {std::string(73, 'a'), "helloXZ"},
       8,
       2},
      {"blank at column 79", std::string(78, 'a') + " q", {std::string(78, 'a'), "q"}, 2, 2},
      {"blank at column 80", std::string(79, 'a') + " q", {std::string(79, 'a'), "q"}, 2, 2},
      {"backspace", "ab\b\b\bc", {"c"}, 2, 1},
      {"backspace never leaves the row", "x\r\b\by", {"x", "y"}, 2, 2},
      {"DEL edits as backspace", "ab\x7f\x7f\x7f" "c", {"c"}, 2, 1},
      {"DEL never leaves the row", "x\r\x7fy", {"x", "y"}, 2, 2},
      {"carriage return", "one\rtwo", {"one", "two"}, 4, 2},
      {"form feed ignored", "a\x0c" "b", {"ab"}, 3, 1},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case on a fresh screen and line; the fixture itself does so only once per test.
    SetUp();
    RemoteCaller(true);
    std::vector<std::string> rows;
    int x = 0, y = 0;
    {
      // Typing and looking are two steps, since the second runs only when the door has read the
      // whole input of the first.
      Script script({[&] {
                       if (callerSide) {
                         testpc::LineReceive(c.input);
                       } else {
                         testpc::PushKeys(c.input);
                       }
                     },
                     [&] {
                       for (int r = 1; r <= 10; ++r) rows.push_back(testpc::ScreenRow(top + r - 1));
                       x = testpc::CursorScreenX();
                       y = testpc::CursorScreenY();
                     }});
      EXPECT_EQ(RunChat(), -1);
    }
    // Guards the indexing below: without the second step there would be no rows.
    ASSERT_EQ(rows.size(), 10u);
    for (size_t r = 0; r < 10; ++r) {
      // Rows that the case does not name must be blank, so text that strays further down the half
      // fails as well.
      EXPECT_EQ(rows[r], Row(r < c.rows.size() ? c.rows[r] : "")) << "row " << top + r;
    }
    EXPECT_EQ(x, c.cursorX);
    EXPECT_EQ(y, top + c.cursorRowInHalf - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(SysopAndCaller, ChatTypingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Caller" : "Sysop"; });

TEST_P(ChatTypingTest, TheEleventhLineScrollsTheLastFourRowsToTheTop) {
  const bool callerSide = GetParam();
  const int top = callerSide ? 12 : 1;
  const char letter = callerSide ? 'C' : 'L';
  RemoteCaller(true);
  std::string input;
  // Ten lines, each with its Enter, fill the half; the Enter after the tenth has no row left to go
  // to and makes the half scroll.
  for (int i = 1; i <= 10; ++i) input += letter + std::to_string(i) + "\r";
  input += letter + std::string("11");
  std::vector<std::string> rows;
  std::string divider, otherHalfTop;
  int x = 0, y = 0;
  uint8_t attribute = 0;
  {
    Script script({[&] {
                     if (callerSide) {
                       testpc::LineReceive(input);
                     } else {
                       testpc::PushKeys(input);
                     }
                   },
                   [&] {
                     for (int r = 0; r < 10; ++r) rows.push_back(testpc::ScreenRow(top + r));
                     divider = testpc::ScreenRow(11);
                     otherHalfTop = testpc::ScreenRow(callerSide ? 1 : 12);
                     attribute = testpc::ScreenAttr(1, top);
                     x = testpc::CursorScreenX();
                     y = testpc::CursorScreenY();
                   }});
    EXPECT_EQ(RunChat(), -1);
  }
  ASSERT_EQ(rows.size(), 10u);
  const std::string expected[10] = {"7", "8", "9", "10", "11", "", "", "", "", ""};
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(rows[r], Row(expected[r].empty() ? "" : letter + expected[r])) << "row " << top + r;
  }
  EXPECT_EQ(divider, std::string(32, '\xcd') + kChatTitle + std::string(35, '\xcd'));
  // The scroll is confined to the half of the side that types: the divider and the other half stay
  // as they were.
  EXPECT_EQ(otherHalfTop, Row(""));
  EXPECT_EQ(attribute, callerSide ? 0x0B : 0x0F);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, top + 4);
}

TEST_F(ChatTest, SideSwitchSendsColourAndCursorOncePerSwitch) {
  RemoteCaller(true);
  std::string sent;
  std::string sysopRow, callerRow;
  uint8_t sysopAttr = 0, callerAttr = 0;
  {
    Script script({[] {
                     // Drops the drawing of the screen, so that only what typing causes is
                     // compared.
                     TakeSent();
                     testpc::PushKeys("hi");
                   },
                   [] { testpc::LineReceive("yo"); },
                   [] { testpc::PushKeys("!"); },
                   [&] {
                     sent = TakeSent();
                     sysopRow = testpc::ScreenRow(1);
                     callerRow = testpc::ScreenRow(12);
                     sysopAttr = testpc::ScreenAttr(3, 1);
                     callerAttr = testpc::ScreenAttr(2, 12);
                   }});
    EXPECT_EQ(RunChat(), -1);
  }
  // Colour and position go out before the first character of a side and not again before its
  // second, as "hi" shows. When the sysop returns, the cursor goes to column 3, right behind "hi".
  EXPECT_EQ(sent, SysopColourSeq + "\x1b[1;1Hhi" + CallerColourSeq + "\x1b[12;1Hyo" + SysopColourSeq + "\x1b[1;3H!");
  EXPECT_EQ(sysopRow, Row("hi!"));
  EXPECT_EQ(callerRow, Row("yo"));
  EXPECT_EQ(sysopAttr, 0x0F);
  EXPECT_EQ(callerAttr, 0x0B);
}

TEST_F(ChatTest, WordWrapErasesTheLastWordAtTheCallerToo) {
  RemoteCaller(true);
  std::string sent;
  {
    // 73 letters, a blank and "hello" fill the row up to column 79, so the X of the next step is
    // what forces the wrap.
    Script script({[] { testpc::PushKeys(std::string(73, 'a') + " hello"); },
                   [] {
                     // Leaves only the traffic of the wrap itself to compare.
                     TakeSent();
                     testpc::PushKey('X');
                   },
                   [&] { sent = TakeSent(); }});
    EXPECT_EQ(RunChat(), -1);
  }
  std::string erase;
  // Six erasures: the five letters of "hello" and the blank before it. The word is then sent again
  // at the start of row 2, with the X behind it.
  for (int i = 0; i < 6; ++i) erase += "\b \b";
  EXPECT_EQ(sent, erase + "\x1b[2;1HhelloX");
}

TEST_F(ChatTest, EscapeEndsTheChatAndRebuildsTheScreenOfBefore) {
  RemoteCaller(true);
  DoorColor(11, 0);
  DoorGotoXY(1, 3);
  DoorWrite("The menu line");
  DoorColor(15, 4);
  DoorGotoXY(60, 22);
  DoorWrite("bar");
  DoorGotoXY(20, 7);
  DoorColor(14, 1);
  // Two bytes per cell, character and attribute, row after row: row 2, column 1 is at index 160.
  std::vector<uint8_t> before;
  for (int y = 1; y <= 23; ++y) {
    for (int x = 1; x <= 80; ++x) {
      before.push_back(testpc::ScreenChar(x, y));
      before.push_back(testpc::ScreenAttr(x, y));
    }
  }
  TakeSent();
  {
    Script script({[] { testpc::PushKeys("hello there\r"); }, [] { testpc::LineReceive("hi sysop"); },
                   [] { testpc::PushKey(Esc); }});
    EXPECT_EQ(RunChat(), -1);
    EXPECT_TRUE(script.Finished());
  }
  EXPECT_FALSE(ChatActive);
  for (int y = 1; y <= 23; ++y) {
    // The last two cells of row 23 are not compared.
    for (int x = 1; x <= (y == 23 ? 78 : 80); ++x) {
      const size_t i = static_cast<size_t>(((y - 1) * 80 + (x - 1)) * 2);
      ASSERT_EQ(testpc::ScreenChar(x, y), before[i]) << x << "," << y;
      ASSERT_EQ(testpc::ScreenAttr(x, y), before[i + 1]) << x << "," << y;
    }
  }
  EXPECT_EQ(testpc::CursorScreenX(), 20);
  EXPECT_EQ(testpc::CursorScreenY(), 7);
  // Background 1 and foreground 14 make 1 * 16 + 14, which is 1E: the colour set last before the
  // chat, not the one of the bar.
  EXPECT_EQ(TextAttribute, 0x1E);
  const std::string sent = TakeSent();
  // The rebuild finishes with the former colour, a blank that is taken back, and the former cursor
  // position, so that the caller's terminal goes on where it was.
  const std::string tail = "\x1b[0;1;33;44m \b\x1b[7;20H";
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  // The caller's screen is cleared in the former colour, and then the text is sent again in its
  // own colours.
  EXPECT_NE(sent.find("\x1b[0;1;33;44m\x1b[2J\x1b[H"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;1;36;40mThe menu line"), std::string::npos);
}

TEST_F(ChatTest, ShellDuringTheChatLeavesTheChatScreenCopyAlone) {
  DoorWrite("before the chat");
  // Takes the place of the program that the shell would run and reports success at once.
  testpc::SetExecHandler([](const std::string&, const std::string&) { return 0; });
  std::string rowDuring, divider;
  {
    Script script({[] { testpc::PushKeys("ab"); }, [] { testpc::PushExtendedKey(32); },
                   [] { testpc::PushKeys("c"); },
                   [&] {
                     rowDuring = testpc::ScreenRow(1);
                     divider = testpc::ScreenRow(11);
                   }});
    EXPECT_EQ(RunChat(), -1);
  }
  testpc::SetExecHandler(nullptr);
  // The "c" typed after the shell follows "ab" in the same row, so the shell gave back both screen
  // and cursor.
  EXPECT_EQ(rowDuring, Row("abc"));
  EXPECT_EQ(divider, std::string(32, '\xcd') + kChatTitle + std::string(35, '\xcd'));
  // The chat still finds its own copy of the screen afterwards. Were the shell to save into the
  // same place, the chat's screen would come back here instead.
  EXPECT_EQ(testpc::ScreenRow(1), Row("before the chat"));
}

TEST_F(ChatTest, LineModeForACallerWithoutAnsiWhoDoesNotAnswer) {
  RemoteCaller(false);
  // The probe waits 54 ticks of about 54.9 ms, and the first may come at once, so it takes at
  // least some 2910 ms. With the second after the end line that makes 3910, just over the 3900
  // asked for below.
  const uint64_t start = testpc::NowMs();
  {
    // The first step waits for the entry text, because until then the probe is still running and
    // the typed keys are meant for the chat.
    Script script({{[] { testpc::PushKeys("hi"); }, [] { return ScreenShows(kChatEntered); }},
                   {[] { testpc::LineReceive("yo"); }},
                   {[] { testpc::PushKey(Esc); }}});
    EXPECT_EQ(RunChat(), -1);
    EXPECT_TRUE(script.Finished());
  }
  const std::string sent = TakeSent();
  // Both sides share one stream here, so "hi" and "yo" run together. Without ANSI the screen is
  // rebuilt by a form feed and plain characters; as nothing was on it, these are all blanks.
  const std::string expected = Probe + "\r\nChat mode entered..........\r\n\r\nhiyo\r\nChat mode ended..........\r\n" +
                               "\x0c" + Blanks(23 * 80 - 2) + " \b";
  EXPECT_EQ(sent, expected);
  // The probe's three seconds at 2400 and the second after the end line.
  EXPECT_GE(testpc::NowMs() - start, 3900u);
  EXPECT_FALSE(ChatActive);
  // No answer to the probe means no change of the caller's setting.
  EXPECT_FALSE(CallerInfo.AnsiGraphics);
  EXPECT_EQ(TextAttribute, 7);
}

TEST_F(ChatTest, LineModeRedrawsTheStatusLineOnceAMinute) {
  RemoteCaller(false);
  const std::string covered(80, '#');
  auto coverStatusRow = [] {
    // Writes straight into video memory: 160 bytes a row put row 24 at 23 * 160, and the
    // characters are at the even offsets. The attributes stay. If the row is drawn again, the #
    // signs vanish.
    for (uint16_t x = 0; x < 80; ++x) PokeByte(0xB800, static_cast<uint16_t>(23 * 160 + x * 2), '#');
  };
  std::string afterFiftySeconds, afterSixtyOne;
  {
    // The chat's reference time is taken before the probe's three seconds.
    Script script({{[&] {
                      coverStatusRow();
                      // Sets the clock to 57 seconds past ten, however long the probe took. The
                      // next step adds 4.5 seconds, which makes 61.5; counted from after the probe
                      // it would be only about 58.5 and no redraw would be due.
                      testpc::AdvanceMs(57000 - (testpc::NowMs() - 36000000));
                    },
                    [] { return ScreenShows(kChatEntered); }},
                   {[&] {
                     afterFiftySeconds = testpc::ScreenRow(24);
                     testpc::AdvanceMs(4500);
                   }},
                   {[&] { afterSixtyOne = testpc::ScreenRow(24); }}});
    EXPECT_EQ(RunChat(), -1);
  }
  EXPECT_EQ(afterFiftySeconds, covered);
  EXPECT_NE(afterSixtyOne, covered);
}

TEST_F(ChatTest, LineModeEndsTheProgramWhenTheCarrierDrops) {
  RemoteCaller(false);
  std::string sent;
  Script script({{[] { testpc::LineReceive("x"); }, [] { return ScreenShows(kChatEntered); }},
                 {[] { testpc::SetCarrier(false); }}});
  // Exit code 0, not -1: the program ends within the chat, which is why the line about the end of
  // the chat is not sent.
  EXPECT_EQ(RunChat(), 0);
  sent = TakeSent();
  EXPECT_EQ(sent.find("Chat mode ended"), std::string::npos);
  EXPECT_NE(sent.find("Chat mode entered..........\r\n\r\nx"), std::string::npos);
}

// A hang-up in either form of the chat ends the door as a hang-up in any
// other wait does: the loss-of-carrier text, exit code 0.
TEST_F(ChatTest, AHangUpInEitherFormEndsWithTheCarrierText) {
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "split screen" : "line mode");
    SetUp();
    RemoteCaller(ansi);
    // The text that shows that this form of the chat is up; the input waits for it, so that it
    // does not fall into the probe.
    const std::string shown = ansi ? kChatTitle : kChatEntered;
    {
      Script script({{[] { testpc::LineReceive("x"); }, [=] { return ScreenShows(shown); }},
                     {[] { testpc::SetCarrier(false); }}});
      // The carrier drops only after the "x" has been read, so the chat was already at work when
      // the line went.
      EXPECT_EQ(RunChat(), 0);
    }
    EXPECT_TRUE(ScreenShows(kCarrierText));
    EXPECT_FALSE(ScreenShows("Chat mode ended"));
  }
}

// A caller who hangs up while neither side types ends the chat by itself:
// the chat watches the carrier on every pass, so the end does not wait for
// a key whose supervised read would see the hang-up. Should the chat miss
// it, a local ESC ends the test's run.
TEST_F(ChatTest, AHangUpWhileNobodyTypesEndsTheChatWithoutAKey) {
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "split screen" : "line mode");
    SetUp();
    RemoteCaller(ansi);
    const std::string shown = ansi ? kChatTitle : kChatEntered;
    bool hungUp = false;
    bool keyPushed = false;
    // Counts the idle calls after the hang-up. The chat has 1000 of them to notice the loss by
    // itself before the ESC is pushed. A Script would not do here, as it pushes its ESC at the
    // first idle call after its last step.
    int idleAfterHangUp = 0;
    testpc::SetIdleHook([&] {
      if (!hungUp) {
        if (ScreenShows(shown)) {
          testpc::SetCarrier(false);
          hungUp = true;
        }
      } else if (++idleAfterHangUp == 1000) {
        keyPushed = true;
        testpc::PushKey(Esc);
      }
    });
    EXPECT_EQ(RunChat(), 0);
    // The hook refers to variables of this pass of the loop and has to be gone before they are.
    testpc::SetIdleHook(nullptr);
    EXPECT_TRUE(hungUp);
    EXPECT_FALSE(keyPushed) << "the hang-up was seen only by the read of a key";
    EXPECT_TRUE(ScreenShows(kCarrierText));
    EXPECT_FALSE(ScreenShows("Chat mode ended"));
  }
}

// DEL from a caller in line mode goes out as the backspace it stands for.
TEST_F(ChatTest, LineModeWritesADelAsBackspace) {
  RemoteCaller(false);
  {
    // The types are written out so that the pair is one step with its condition; bare braces could
    // also be read as a list of two steps.
    Script script(std::vector<Step>{
        Step([] { testpc::LineReceive("ab\x7f" "c"); }, [] { return ScreenShows(kChatEntered); })});
    EXPECT_EQ(RunChat(), -1);
  }
  const std::string sent = TakeSent();
  // The DEL reaches the caller as a single backspace, and the "c" then overwrites the "b".
  EXPECT_NE(sent.find("Chat mode entered..........\r\n\r\nab\bc"), std::string::npos) << sent;
  EXPECT_EQ(sent.find('\x7f'), std::string::npos);
}

TEST_F(ChatTest, ACallerWithoutAnsiWhoAnswersGetsTheSplitScreenForThisChat) {
  RemoteCaller(false);
  std::string sent;
  bool ansiDuring = false;
  std::string row11;
  {
    // The answer may come only after the probe has gone out, as characters received earlier are
    // discarded. The second step waits for the title, so that its keys go to the split screen.
    Script script({{[] {
                      // The probe is out: the terminal answers with its cursor position.
                      testpc::LineReceive("\x1b[24;80R");
                    },
                    [] { return SentSoFar().find(Probe) != std::string::npos; }},
                   {[] { testpc::PushKeys("ok"); }, [] { return ScreenShows(kChatTitle); }},
                   [&] {
                     sent = TakeSent();
                     ansiDuring = CallerInfo.AnsiGraphics;
                     row11 = testpc::ScreenRow(11);
                   }});
    EXPECT_EQ(RunChat(), -1);
  }
  EXPECT_TRUE(ansiDuring);
  // The sysop's colour appears twice in a row: once at the end of the drawing, and once because
  // the first key typed counts as a switch of sides.
  EXPECT_EQ(sent, Probe + SplitScreenSetUp() + SysopColourSeq + "\x1b[1;1Hok");
  EXPECT_EQ(row11, std::string(32, '\xcd') + kChatTitle + std::string(35, '\xcd'));
  // The answer counts for this chat only; afterwards the caller is again one without ANSI.
  EXPECT_FALSE(CallerInfo.AnsiGraphics);
  TakeSent();
  DoorColor(12, 0);
  DoorGotoXY(5, 5);
  EXPECT_EQ(TakeSent(), "") << "colour and cursor commands stop with the chat";
}

struct ProbeBudget {
  int32_t baud;
  int seconds;
};

TEST_F(ChatTest, DetectAnsiWaitsSixSecondsBelow2400AndThreeFrom2400) {
  // 2399 and 2400 stand on the two sides of the limit.
  const ProbeBudget cases[] = {{300, 6}, {1200, 6}, {2399, 6}, {2400, 3}, {19200, 3}};
  for (const ProbeBudget& c : cases) {
    SCOPED_TRACE(c.baud);
    SetUp();
    RemoteCaller(false, c.baud);
    // Sent before the probe, so it must not be taken for an answer.
    testpc::LineReceive("stale");
    const uint64_t start = testpc::NowMs();
    // Starts as the opposite of the expected result, so a probe that does not finish cannot pass
    // by chance.
    bool answer = true;
    EXPECT_EQ(testpc::Run([&] { answer = DetectAnsi(); }), -1);
    const uint64_t waited = testpc::NowMs() - start;
    EXPECT_FALSE(answer);
    EXPECT_EQ(TakeSent(), Probe);
    // 18 ticks a second of about 54.9 ms; the first tick may come at once.
    const uint64_t ticks = static_cast<uint64_t>(c.seconds) * 18;
    // Six seconds are 108 ticks, so the wait must lie between 107 * 54 = 5778 ms and 108 * 55 + 60
    // = 6000 ms; for three seconds the bounds are 2862 and 3030.
    EXPECT_GE(waited, (ticks - 1) * 54);
    EXPECT_LE(waited, ticks * 55 + 60);
    EXPECT_TRUE(ReceiveBufferEmpty()) << "stale characters are discarded";
  }
}

// A caller who answers and then never stops sending (a byte every half
// second) holds the probe at most two seconds past the answer's start.
TEST_F(ChatTest, DetectAnsiReadsTheReplyForAtMostTwoSeconds) {
  RemoteCaller(false);
  uint64_t start = 0, nextByte = 0;
  bool answered = false;
  testpc::SetIdleHook([&] {
    // The answer is sent on the first idle call that finds the probe in the output, and the time
    // is counted from there.
    if (!answered && SentSoFar().find(Probe) != std::string::npos) {
      answered = true;
      start = testpc::NowMs();
      nextByte = start + 500;
      testpc::LineReceive("\x1b[1;1R");
    } else if (answered && testpc::NowMs() >= nextByte) {
      // The next byte is due half a second on, well within the two seconds, so the line does not
      // fall quiet before the limit.
      nextByte += 500;
      testpc::LineReceive("x");
    }
  });
  bool answer = false;
  EXPECT_EQ(testpc::Run([&] { answer = DetectAnsi(); }), -1);
  testpc::SetIdleHook(nullptr);
  EXPECT_TRUE(answer);
  const uint64_t waited = testpc::NowMs() - start;
  // Two seconds are 36 ticks, at least 1944 ms. The upper bound of 2580 leaves room for a little
  // more than one gap of 500 ms between bytes.
  EXPECT_GE(waited, 36u * 54);
  EXPECT_LE(waited, 36u * 55 + 600);
}

// During the probe the sysop's F9 ends the door at once, whatever the
// caller sends, and an ordinary key waits for the chat.
TEST_F(ChatTest, DetectAnsiEndsOnF9AndLeavesOtherKeys) {
  for (const bool answering : {false, true}) {
    SCOPED_TRACE(answering ? "a caller who keeps answering" : "a caller who never answers");
    SetUp();
    RemoteCaller(false);
    uint64_t pressAt = 0, nextByte = 0;
    bool pressed = false;
    testpc::SetIdleHook([&] {
      if (pressAt == 0 && SentSoFar().find(Probe) != std::string::npos) {
        // 1.5 seconds after the probe lies within the three seconds of waiting for an answer and
        // also within the two seconds of reading one, so a single time serves both cases.
        pressAt = testpc::NowMs() + 1500;
        nextByte = testpc::NowMs();
        // The start of an answer is enough to bring the probe from waiting to reading the reply;
        // the bytes below then keep it there.
        if (answering) testpc::LineReceive("\x1b");
      }
      if (answering && testpc::NowMs() >= nextByte + 500) {
        nextByte += 500;
        testpc::LineReceive("x");
      }
      if (!pressed && pressAt != 0 && testpc::NowMs() >= pressAt) {
        pressed = true;
        testpc::PushExtendedKey(67);  // F9
      }
    });
    // Exit code 0 means that F9 ended the program; a probe that ran to its end would give -1.
    EXPECT_EQ(testpc::Run([] { DetectAnsi(); }), 0);
    testpc::SetIdleHook(nullptr);
    ASSERT_TRUE(pressed) << pressAt << " " << testpc::NowMs();
    EXPECT_LE(testpc::NowMs() - pressAt, 120u) << "F9 acted on within two ticks";
  }
  SetUp();
  RemoteCaller(false);
  // The key lies in the buffer before the probe starts and must still be there afterwards, for the
  // chat to read.
  testpc::PushKey('h');
  bool answer = true;
  EXPECT_EQ(testpc::Run([&] { answer = DetectAnsi(); }), -1);
  EXPECT_FALSE(answer);
  EXPECT_EQ(testpc::KeysLeft(), 1u);
}

TEST_F(ChatTest, DetectAnsiIsTrueAtOnceOnALocalCall) {
  const uint64_t start = testpc::NowMs();
  EXPECT_TRUE(DetectAnsi());
  // Without a remote caller there is nothing to ask, so the clock may not move at all.
  EXPECT_EQ(testpc::NowMs(), start);
}

TEST_F(ChatTest, ComReadTimedReturnsTheCharacterOrMinusOne) {
  RemoteCaller(false);
  testpc::LineReceive(std::string("A\xff", 2));
  EXPECT_EQ(ComReadTimed(3), 'A');
  // Byte FF comes back as 255 and not as -1, which is kept for the case that no character came.
  EXPECT_EQ(ComReadTimed(3), 255);
  const uint64_t start = testpc::NowMs();
  EXPECT_EQ(ComReadTimed(1), -1);
  const uint64_t waited = testpc::NowMs() - start;
  // One second is 18 ticks: at least 17 * 54 = 918 ms and at most 18 * 55 + 60 = 1050 ms.
  EXPECT_GE(waited, 17u * 54);
  EXPECT_LE(waited, 18u * 55 + 60);
  bool late = false;
  {
    // A character that comes within the budget is returned.
    uint64_t arrival = testpc::NowMs() + 500;
    // The character arrives half a second into a wait of one, so the read has to look at the line
    // while it waits and not only at the start.
    testpc::SetIdleHook([&] {
      if (!late && testpc::NowMs() >= arrival) {
        late = true;
        testpc::LineReceive("z");
      }
    });
    EXPECT_EQ(ComReadTimed(1), 'z');
    testpc::SetIdleHook(nullptr);
  }
  testpc::SetCarrier(false);
  // A lost carrier does not count as a time-out: the read ends the program with exit code 0
  // instead of returning -1.
  EXPECT_EQ(testpc::Run([] { ComReadTimed(3); }), 0);
}

// Line mode's word wrap at the right edge of the local screen.
struct PutCharCase {
  const char* name;
  std::string row;  // written from column 1 of row 3 before the character
  std::string row3, row4;
  int cursorX, cursorY;
};

TEST_F(ChatTest, ChatPutCharMovesTheLastWordToANewLine) {
  // The X comes when the cursor is in column 80. After 70 letters, a blank and "word1234" (79
  // columns) the word moves down and the X follows it, so the cursor is in column 10. With no
  // blank after column 1 to break at, the X stays in column 80 and the cursor goes to the next
  // row.
  const PutCharCase cases[] = {
      {"not at column 80", "ab", "abX", "", 4, 3},
      {"last word moves", std::string(70, 'a') + " word1234", std::string(70, 'a'), "word1234X", 10, 4},
      {"no blank", std::string(79, 'a'), std::string(79, 'a') + "X", "", 1, 4},
      {"a blank in column 1 does not count", " " + std::string(78, 'a'), " " + std::string(78, 'a') + "X", "", 1, 4},
      {"blank in column 79", std::string(78, 'a') + " ", std::string(78, 'a'), "X", 2, 4},
  };
  for (const PutCharCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ConsoleGoto(1, 3);
    // Fills the row up to the case's start position; the character under test is then put on its
    // own by ChatPutChar.
    DoorWrite(c.row.c_str());
    ChatPutChar('X');
    EXPECT_EQ(testpc::ScreenRow(3), Row(c.row3));
    EXPECT_EQ(testpc::ScreenRow(4), Row(c.row4));
    // Catches a wrap that moves down two rows, once for the full row and once for the word.
    EXPECT_EQ(testpc::ScreenRow(5), Row(""));
    EXPECT_EQ(testpc::CursorScreenX(), c.cursorX);
    EXPECT_EQ(testpc::CursorScreenY(), c.cursorY);
  }
}

}  // namespace
