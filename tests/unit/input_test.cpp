// Supervised input on the test PC: the idle steps and the time limit on the
// test clock, the sysop's hot keys, the edited line, and a remote caller's
// keys and carrier.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/call_time.h"
#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/io/input.h"
#include "door/serial/multitasker.h"
#include "door/serial/uart.h"
#include "door/sysop/chat.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/harness/expected_texts.h"

namespace {

using harness::texts::kCarrierText;
using harness::texts::kIdleText;
using harness::texts::kTimeText;

constexpr uint8_t ScanF1 = 59;
constexpr uint8_t ScanF6 = 64;
constexpr uint8_t ScanF7 = 65;
constexpr uint8_t ScanF9 = 67;
constexpr uint8_t ScanF10 = 68;
constexpr uint8_t ScanHome = 71;

int32_t Hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

int32_t ClockSeconds() {
  uint16_t h, m, s, hs;
  GetTime(h, m, s, hs);
  return Hms(h, m, s);
}

// The door at a call that started at the given time of day (on the test
// PC's date), window rows 1 to 23, the clock moving 100 ms whenever the door
// finds nothing to do. `onIdle` runs after each step of the clock; a wait
// that never ends fails the test instead of hanging it.
void StartCall(int h, int m, int s, std::function<void()> onIdle = {}) {
  testpc::Reset();
  ResetCallerInfo();
  ResetAnsiInterpreter();
  ResetComDriver();
  StatusHelpShown = false;
  ChatActive = false;
  MultitaskerKind = 0;
  testpc::SetClock(1995, 3, 7, static_cast<uint16_t>(h), static_cast<uint16_t>(m), static_cast<uint16_t>(s));
  StartTime = ClockTime{static_cast<uint16_t>(h), static_cast<uint16_t>(m), static_cast<uint16_t>(s)};
  SetWindow(1, 1, 80, 23);
  auto steps = std::make_shared<long>(0);
  testpc::SetIdleHook([steps, onIdle] {
    if (++*steps > 200000) throw std::runtime_error("the wait never ended");
    testpc::AdvanceMs(100);
    if (onIdle) onIdle();
  });
}

// Pushes a key once the clock has reached the given time of day (counted
// from the call's start, one midnight allowed).
std::function<void()> KeyAt(int32_t secondsOfDay, char key) {
  auto pushed = std::make_shared<bool>(false);
  return [=] {
    const int32_t start = SecondsOfDay(StartTime);
    if (!*pushed && ElapsedSeconds(start, ClockSeconds()) >= ElapsedSeconds(start, secondsOfDay)) {
      *pushed = true;
      testpc::PushKey(static_cast<uint8_t>(key));
    }
  };
}

std::function<void()> ExtendedKeyAt(int32_t secondsOfDay, uint8_t scan) {
  auto pushed = std::make_shared<bool>(false);
  return [=] {
    const int32_t start = SecondsOfDay(StartTime);
    if (!*pushed && ElapsedSeconds(start, ClockSeconds()) >= ElapsedSeconds(start, secondsOfDay)) {
      *pushed = true;
      testpc::PushExtendedKey(scan);
    }
  };
}

void OpenRemoteCaller() {
  testpc::AttachLine(1);
  CallerInfo.BaudRate = 2400;
  CallerInfo.ComPort = 1;
  ComOpen(1);
  ComSetParams(2400, 8, 0, 1);
  testpc::LineTakeSent();
}

// The last message of an end stands on row 22: the line end of row 23
// scrolled it up.
bool EndTextShown(const std::string& text) {
  return testpc::ScreenRow(22).rfind(text, 0) == 0;
}

struct WaitCase {
  const char* name;
  int startH, startM, startS;
  int keyAt;             // seconds of day at which a key arrives, -1 for none
  bool ends;             // the door ends with the idle text
  int32_t clockAtReturn; // seconds of day when DoorReadKey returned or the door ended
};

TEST(DoorReadKey, IdleStepsAndTheMidnightRule) {
  const WaitCase cases[] = {
      // Steps at 10:01:01, 10:02:02, 10:03:03; the end text, then 1 second.
      {"silence from 10:00:00", 10, 0, 0, -1, true, Hms(10, 3, 4)},
      // A key one second before the third step is still taken.
      {"key at 10:03:02", 10, 0, 0, Hms(10, 3, 2), false, Hms(10, 3, 2)},
      {"key at 10:01:00", 10, 0, 0, Hms(10, 1, 0), false, Hms(10, 1, 0)},
      // First step at 00:00:31, then 00:01:32 and 00:02:33.
      {"silence from 23:59:30", 23, 59, 30, -1, true, Hms(0, 2, 34)},
      {"key at 00:02:32", 23, 59, 30, Hms(0, 2, 32), false, Hms(0, 2, 32)},
  };
  for (const auto& c : cases) {
    StartCall(c.startH, c.startM, c.startS, c.keyAt >= 0 ? KeyAt(c.keyAt, 'k') : std::function<void()>{});
    char key = 0;
    const int code = testpc::Run([&] { key = DoorReadKey(); });
    EXPECT_EQ(ClockSeconds(), c.clockAtReturn) << c.name;
    if (c.ends) {
      EXPECT_EQ(code, 0) << c.name;
      EXPECT_TRUE(EndTextShown(kIdleText)) << c.name;
    } else {
      EXPECT_EQ(code, -1) << c.name;
      EXPECT_EQ(key, 'k') << c.name;
    }
  }
}

TEST(DoorReadKey, ASwallowedExtendedKeyRestartsTheIdleAllowance) {
  StartCall(10, 0, 0, ExtendedKeyAt(Hms(10, 2, 30), ScanF1));
  EXPECT_EQ(testpc::Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(ClockSeconds(), Hms(10, 5, 34));
  EXPECT_TRUE(EndTextShown(kIdleText));
}

struct MinutesCase {
  int startH, startM, startS, nowH, nowM, nowS;
  int16_t minutesOn;
};

TEST(MinutesOn, WholeMinutesSinceStartOneMidnightAllowed) {
  const MinutesCase cases[] = {
      {10, 0, 0, 10, 0, 59, 0},
      {10, 0, 0, 10, 1, 0, 1},
      {23, 50, 0, 0, 10, 59, 20},
      {0, 0, 0, 23, 59, 59, 1439},
  };
  for (const auto& c : cases) {
    StartCall(c.startH, c.startM, c.startS);
    testpc::SetClock(1995, 3, 7, static_cast<uint16_t>(c.nowH), static_cast<uint16_t>(c.nowM),
                     static_cast<uint16_t>(c.nowS));
    EXPECT_EQ(MinutesOn(), c.minutesOn);
    EXPECT_EQ(MinutesLeft(), 60 - c.minutesOn);
  }
}

struct HotKeyCase {
  const char* name;
  std::vector<uint8_t> scans;
  int16_t minutesAllowed;
  bool helpShown;
};

TEST(LocalKey, HotKeysAreActedOnAndNeverReturned) {
  const HotKeyCase cases[] = {
      {"F6 takes 5 minutes", {ScanF6}, 55, false},
      {"F7 gives 5 minutes", {ScanF7, ScanF7}, 70, false},
      {"F1 is swallowed", {ScanF1}, 60, false},
      {"HOME shows the help", {ScanHome}, 60, true},
      {"HOME twice hides it again", {ScanHome, ScanHome}, 60, false},
  };
  for (const auto& c : cases) {
    StartCall(10, 0, 0);
    for (uint8_t scan : c.scans) testpc::PushExtendedKey(scan);
    testpc::PushKey('a');
    char key = 0;
    EXPECT_EQ(testpc::Run([&] { key = DoorReadKey(); }), -1) << c.name;
    EXPECT_EQ(key, 'a') << c.name;
    EXPECT_EQ(CallerInfo.MinutesAllowed, c.minutesAllowed) << c.name;
    EXPECT_EQ(StatusHelpShown, c.helpShown) << c.name;
  }
}

TEST(LocalKey, F10DuringAChatStartsNoSecondChat) {
  StartCall(10, 0, 0);
  ChatActive = true;
  testpc::PushExtendedKey(ScanF10);
  testpc::PushKey('z');
  char key = 0;
  EXPECT_EQ(testpc::Run([&] { key = DoorReadKey(); }), -1);
  EXPECT_EQ(key, 'z');
}

TEST(LocalKey, F9EndsAtOnceWithoutAText) {
  StartCall(10, 0, 0);
  testpc::PushExtendedKey(ScanF9);
  testpc::PushKey('a');
  EXPECT_EQ(testpc::Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(testpc::KeysLeft(), 1u);
  EXPECT_EQ(ClockSeconds(), Hms(10, 0, 0));
  EXPECT_EQ(testpc::ScreenRow(22), std::string(80, ' '));
}

TEST(DoorReadKey, F6UntilTheAllowanceIsUsedEndsWithTheTimeText) {
  // Five minutes on, ten allowed: one F6 leaves nothing.
  StartCall(10, 0, 0);
  testpc::SetClock(1995, 3, 7, 10, 5, 0);
  CallerInfo.MinutesAllowed = 10;
  testpc::PushExtendedKey(ScanF6);
  EXPECT_EQ(testpc::Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(CallerInfo.MinutesAllowed, 5);
  EXPECT_TRUE(EndTextShown(kTimeText));
  EXPECT_EQ(ClockSeconds(), Hms(10, 5, 1));
}

TEST(DoorReadKey, AWaitingKeyIsReturnedEvenWithNoTimeLeft) {
  StartCall(10, 0, 0);
  CallerInfo.MinutesAllowed = 0;
  testpc::PushKey('x');
  char key = 0;
  EXPECT_EQ(testpc::Run([&] { key = DoorReadKey(); }), -1);
  EXPECT_EQ(key, 'x');
  // With nothing waiting the same call ends the door.
  EXPECT_EQ(testpc::Run([] { DoorReadKey(); }), 0);
  EXPECT_TRUE(EndTextShown(kTimeText));
}

struct LineCase {
  const char* name;
  int16_t maximum;
  std::string keys;  // ends with CR
  std::string stored;
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(DoorReadLine, EditingRules) {
  const LineCase cases[] = {
      {"plain", 70, "abc\r", "abc"},
      {"71st key ignored", 70, Repeat('x', 70) + "Y\r", Repeat('x', 70)},
      {"after a backspace one more", 70, Repeat('x', 70) + "\bYZ\r", Repeat('x', 69) + "Y"},
      {"backspace on an empty line", 70, "\b\bab\r", "ab"},
      {"maximum 0 means 80", 0, Repeat('m', 81) + "\r", Repeat('m', 80)},
      {"negative maximum means 80", -3, Repeat('m', 81) + "\r", Repeat('m', 80)},
      {"control characters are kept", 10, "a\x1a\x1b" "b\r", "a\x1a\x1b" "b"},
      {"empty line", 5, "\r", ""},
  };
  for (const auto& c : cases) {
    StartCall(10, 0, 0);
    testpc::PushKeys(c.keys);
    ShortString text = Str("junk");
    EXPECT_EQ(testpc::Run([&] { DoorReadLine(text, c.maximum); }), -1) << c.name;
    EXPECT_EQ(std::string(text.text, text.length), c.stored) << c.name;
    EXPECT_EQ(testpc::KeysLeft(), 0u) << c.name;
  }
}

TEST(DoorReadLine, EchoesAndEndsTheLine) {
  StartCall(10, 0, 0);
  testpc::PushKeys("abx\b\bc\r");
  ShortString text;
  testpc::Run([&] { DoorReadLine(text, 70); });
  EXPECT_EQ(testpc::ScreenRow(1).substr(0, 4), "ac  ");
  EXPECT_EQ(testpc::CursorScreenX(), 1);
  EXPECT_EQ(testpc::CursorScreenY(), 2);
}

TEST(DoorReadPrintableLine, ControlCharactersAreNotTaken) {
  const LineCase cases[] = {
      {"Ctrl-Z, LF and ESC dropped", 70, "a\x1a\nb\x1b[c" "d\r", "ab[cd"},
      {"NUL, BEL, TAB dropped", 70, std::string("\0\x07\tz\r", 5), "z"},
      {"backspace still edits", 70, "ab\bc\r", "ac"},
      {"a control key past the maximum changes nothing", 3, "abc\x01" "d\r", "abc"},
      {"printable high bytes are kept", 70, "\x80\xff\r", "\x80\xff"},
  };
  for (const auto& c : cases) {
    StartCall(10, 0, 0);
    testpc::PushKeys(c.keys);
    ShortString text;
    EXPECT_EQ(testpc::Run([&] { DoorReadPrintableLine(text, c.maximum); }), -1) << c.name;
    EXPECT_EQ(std::string(text.text, text.length), c.stored) << c.name;
    // Nothing but the stored text was echoed.
    EXPECT_EQ(testpc::ScreenRow(1).substr(0, text.length + 1), c.stored + " ") << c.name;
  }
}

// The row a terminal of today shows for the echo of a line, up to its
// Enter: BS moves left without erasing, colour commands draw nothing, every
// other byte is drawn.
std::string PlainTerminalRow(const std::string& sent) {
  std::string row(80, ' ');
  size_t column = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const char c = sent[i];
    if (c == '\r') break;
    if (c == '\x1b') {
      while (i + 1 < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i + 1]))) ++i;
      ++i;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (column < row.size()) {
      row[column++] = c;
    }
  }
  return row;
}

// DEL, which many terminals send for their Backspace key, edits as BS does
// in both line readers; either erases the character on the caller's screen
// too, whose BS moves left without erasing.
TEST(DoorReadLine, DeleteEditsAsBackspace) {
  const LineCase cases[] = {
      {"BS drops the last character", 70, "picoX\b\r", "pico"},
      {"DEL drops the last character", 70, "picoX\x7f\r", "pico"},
      {"DEL and BS mixed", 70, "abcd\x7f\b" "e\r", "abe"},
      {"DEL on an empty line", 70, "\x7f\x7f" "ab\r", "ab"},
      {"more DEL than characters", 70, "ab\x7f\x7f\x7f" "c\r", "c"},
      {"after a DEL one more past the maximum", 70, Repeat('x', 70) + "\x7fYZ\r", Repeat('x', 69) + "Y"},
  };
  for (const bool printable : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (printable ? " (printable line)" : " (line)"));
      StartCall(10, 0, 0);
      OpenRemoteCaller();
      testpc::LineReceive(c.keys);
      ShortString text;
      EXPECT_EQ(testpc::Run([&] {
                  if (printable) {
                    DoorReadPrintableLine(text, c.maximum);
                  } else {
                    DoorReadLine(text, c.maximum);
                  }
                }),
                -1);
      EXPECT_EQ(std::string(text.text, text.length), c.stored);
      const std::string sent = testpc::LineTakeSent();
      EXPECT_EQ(sent.find('\x7f'), std::string::npos) << "DEL is never echoed";
      EXPECT_EQ(PlainTerminalRow(sent), c.stored + std::string(80 - c.stored.size(), ' '));
      EXPECT_EQ(testpc::ScreenRow(1).substr(0, c.stored.size() + 1), c.stored + " ");
    }
  }
}

TEST(DoorKeyPressed, TakesNothing) {
  StartCall(10, 0, 0);
  EXPECT_FALSE(DoorKeyPressed());
  testpc::PushKey('a');
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(testpc::KeysLeft(), 1u);
}

TEST(DoorAwaitKey, SupervisedLikeDoorReadKeyAndLeavesTheKey) {
  StartCall(10, 0, 0, KeyAt(Hms(10, 2, 0), 'v'));
  EXPECT_EQ(testpc::Run([] { DoorAwaitKey(); }), -1);
  EXPECT_EQ(testpc::KeysLeft(), 1u);
  StartCall(10, 0, 0);
  EXPECT_EQ(testpc::Run([] { DoorAwaitKey(); }), 0);
  EXPECT_TRUE(EndTextShown(kIdleText));
  EXPECT_EQ(ClockSeconds(), Hms(10, 3, 4));
  StartCall(10, 0, 0);
  CallerInfo.MinutesAllowed = 0;
  EXPECT_EQ(testpc::Run([] { DoorAwaitKey(); }), 0);
  EXPECT_TRUE(EndTextShown(kTimeText));
}

// A remote caller.

TEST(RemoteInput, ReceivedKeysAndTheirOrder) {
  StartCall(10, 0, 0);
  OpenRemoteCaller();
  testpc::PushKey('l');
  testpc::LineReceive(std::string("r\0", 2));
  EXPECT_TRUE(DoorKeyPressed());
  char first = 0, second = 0, third = 1;
  EXPECT_EQ(testpc::Run([&] {
              first = DoorReadKey();
              second = DoorReadKey();
              third = DoorReadKey();
            }),
            -1);
  EXPECT_EQ(first, 'l');
  EXPECT_EQ(second, 'r');
  EXPECT_EQ(third, 0);  // a received NUL is a key like any other
}

TEST(RemoteInput, DoorReadLineStoresAReceivedNul) {
  StartCall(10, 0, 0);
  OpenRemoteCaller();
  testpc::LineReceive(std::string("\0a\r", 3));
  ShortString text;
  EXPECT_EQ(testpc::Run([&] { DoorReadLine(text, 70); }), -1);
  EXPECT_EQ(std::string(text.text, text.length), std::string("\0a", 2));
}

TEST(RemoteInput, CarrierLossEndsWithoutAPauseAndTheTextIsStillSent) {
  StartCall(10, 0, 0);
  OpenRemoteCaller();
  testpc::SetCarrier(false);
  testpc::ClearPortWrites();
  EXPECT_EQ(testpc::Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(ClockSeconds(), Hms(10, 0, 0));
  EXPECT_TRUE(EndTextShown(kCarrierText));
  // The line is gone, so the bytes are seen at the UART's transmit register.
  std::string transmitted;
  for (const auto& w : testpc::PortWrites()) {
    if (w.port == 0x3F8) transmitted += static_cast<char>(w.value);
  }
  const std::string yellow = "\x1b[0;1;33;40m";
  const std::string lineEnd = "\x1b[0;37;40m\r\n" + yellow;
  EXPECT_EQ(transmitted, "\x1b[23;1H" + yellow + lineEnd + kCarrierText + lineEnd);
}

TEST(RemoteInput, AWaitThatTakesNoKeyWatchesTheCarrierToo) {
  StartCall(10, 0, 0);
  OpenRemoteCaller();
  testpc::LineReceive("v");
  EXPECT_EQ(testpc::Run([] { DoorAwaitKey(); }), -1);
  EXPECT_TRUE(DoorKeyPressed());  // the received key is still there
  testpc::SetCarrier(false);
  EXPECT_EQ(testpc::Run([] { DoorAwaitKey(); }), 0);
  EXPECT_TRUE(EndTextShown(kCarrierText));
}

// A carrier that drops while a wait goes on ends that wait at once, with the
// loss-of-carrier text, not with the idle text three minutes later.
TEST(RemoteInput, ACarrierLostDuringAWaitEndsItAtOnce) {
  const struct {
    const char* name;
    void (*wait)();
  } waits[] = {
      {"DoorReadKey", [] { DoorReadKey(); }},
      {"DoorAwaitKey", [] { DoorAwaitKey(); }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    StartCall(10, 0, 0, [] {
      if (ClockSeconds() >= Hms(10, 0, 30)) testpc::SetCarrier(false);
    });
    OpenRemoteCaller();
    EXPECT_EQ(testpc::Run(w.wait), 0);
    EXPECT_TRUE(EndTextShown(kCarrierText));
    // Seen on the next pass of the wait: within one step of the clock.
    EXPECT_EQ(ClockSeconds(), Hms(10, 0, 30));
  }
}

TEST(RemoteInput, TheIdleEndReachesTheCaller) {
  StartCall(10, 0, 0);
  OpenRemoteCaller();
  EXPECT_EQ(testpc::Run([] { DoorReadKey(); }), 0);
  EXPECT_NE(testpc::LineTakeSent().find(kIdleText), std::string::npos);
}

}  // namespace
