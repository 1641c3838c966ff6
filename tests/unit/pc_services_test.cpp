// The PC's services on the test PC: clock and tick word, the BIOS cursor
// shape, the DOS and multitasker answers, command line and environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Calls the test PC's interrupts and run-time routines directly and checks the registers, memory
// words, clock and service log that come back. The helper starts from zeroed registers, so an
// answer cannot come from leftovers. Each test resets the PC first and then sets the clock,
// answers, keys or variables it needs; time moves by explicit calls or by services that wait,
// which makes exact durations testable.
Registers Call(uint8_t vector, uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r{};
  r.ax = ax;
  r.cx = cx;
  r.dx = dx;
  Intr(vector, r);
  return r;
}

TEST(PcClock, DateTimeAndDelay) {
  testpc::Reset();
  uint16_t y, m, d, w, h, mi, s, hu;
  GetDate(y, m, d, w);
  GetTime(h, mi, s, hu);
  EXPECT_EQ(std::vector<int>({y, m, d, w, h, mi, s, hu}), std::vector<int>({1995, 3, 7, 2, 10, 0, 0, 0}));
  testpc::SetClock(1999, 12, 31, 23, 59, 59, 50);
  // Starting at 23:59:59.50, 600 ms end 0.10 s after midnight, so the hundredths read 10 and the
  // day, month and year all roll over. The weekday counts from Sunday as 0, which makes this
  // Saturday 6.
  Delay(600);
  GetDate(y, m, d, w);
  GetTime(h, mi, s, hu);
  EXPECT_EQ(std::vector<int>({y, m, d, w, h, mi, s, hu}), std::vector<int>({2000, 1, 1, 6, 0, 0, 0, 10}));
}

TEST(PcClock, TickWordCountsFromMidnight) {
  struct Case {
    uint16_t hour, minute, second, hundredths;
    uint32_t ticks;
  };
  // Fractions of a tick are dropped: one second is about 18.2 ticks and reads 18. Ten hours give
  // 655433, which is 10 * 65536 + 73, so the high word holds 10 and the low word 73.
  for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{0, 0, 1, 0, 18}, Case{10, 0, 0, 0, 655433},
                        Case{23, 59, 59, 99, 1573039}}) {
    testpc::Reset();
    testpc::SetClock(1995, 3, 7, c.hour, c.minute, c.second, c.hundredths);
    EXPECT_EQ(PeekWord(0x0040, 0x006C), static_cast<uint16_t>(c.ticks)) << c.hour;
    EXPECT_EQ(PeekWord(0x0040, 0x006E), static_cast<uint16_t>(c.ticks >> 16)) << c.hour;
  }
  testpc::Reset();
  const uint16_t before = PeekWord(0x0040, 0x006C);
  testpc::AdvanceMs(55);
  // The cast brings the difference back to 16 bits, so it would stay right if the low word wrapped
  // between the two reads.
  EXPECT_EQ(static_cast<uint16_t>(PeekWord(0x0040, 0x006C) - before), 1);
}

TEST(PcServices, CursorShapeRoundTrip) {
  testpc::Reset();
  EXPECT_EQ(Call(0x10, 0x0300).cx, 0x0607);
  Call(0x10, 0x0100, 0x2000);
  EXPECT_EQ(testpc::CursorShape(), 0x2000);
  EXPECT_EQ(Call(0x10, 0x0300).cx, 0x2000);
  // The console counts from 1 and the BIOS from 0: column 5, row 3 becomes DL 4 and DH 2.
  ConsoleGoto(5, 3);
  EXPECT_EQ(Call(0x10, 0x0300).dx, 0x0204);  // DH row, DL column, from 0
}

TEST(PcServices, PlainDosByDefault) {
  testpc::Reset();
  // FFh in AL means that no DESQview answered; the test with DESQview present expects another
  // value.
  EXPECT_EQ(RegLow(Call(0x21, 0x2B01, 0x4445, 0x5351).ax), 0xFF);
  EXPECT_EQ(RegLow(Call(0x2F, 0x1600).ax), 0);
  const Registers version = Call(0x21, 0x3000);
  EXPECT_EQ(RegLow(version.ax), 5);
  EXPECT_EQ(RegHigh(version.ax), 0);
  const uint64_t before = testpc::NowMs();
  HaltIdleSignature();
  // An upper bound only, since a halt ends at the next tick and that may be less than a full tick
  // away.
  EXPECT_LE(testpc::NowMs() - before, 55u);
  EXPECT_EQ(testpc::ServiceLog(), std::vector<std::string>({"INT 21h AX=2B01h", "INT 2Fh AX=1600h",
                                                            "INT 21h AX=3000h", "HLT 35CA"}));
}

TEST(PcServices, MultitaskerAnswersAreConfigurable) {
  testpc::Reset();
  testpc::SetDesqviewPresent(true);
  testpc::SetWindowsAnswer(4);
  testpc::SetDosVersion(20, 30);
  // DESQview, Windows and an OS/2 version are all set at once, as each service answers for itself;
  // choosing between them is left to the detection.
  EXPECT_NE(RegLow(Call(0x21, 0x2B01, 0x4445, 0x5351).ax), 0xFF);
  EXPECT_EQ(RegLow(Call(0x2F, 0x1600).ax), 4);
  const Registers version = Call(0x21, 0x3000);
  EXPECT_EQ(RegLow(version.ax), 20);
  EXPECT_EQ(RegHigh(version.ax), 30);
  // A release waits at most a tick when nothing arrives.
  const uint64_t before = testpc::NowMs();
  EXPECT_EQ(RegLow(Call(0x2F, 0x1680).ax), 0);
  EXPECT_EQ(testpc::NowMs() - before, 55u);
  testpc::Reset();
  // A reset empties the log and also takes back the configured answers, so settings do not leak
  // into the next test.
  EXPECT_TRUE(testpc::ServiceLog().empty());
  EXPECT_EQ(RegLow(Call(0x2F, 0x1600).ax), 0);
}

TEST(PcServices, ReleaseReturnsAtOnceWithAKeyWaiting) {
  testpc::Reset();
  testpc::SetWindowsAnswer(4);
  testpc::PushKey('k');
  const uint64_t before = testpc::NowMs();
  Call(0x2F, 0x1680);
  // A waiting key ends the release before the clock moves, whereas the same call without one takes
  // 55 ms.
  EXPECT_EQ(testpc::NowMs(), before);
}

TEST(PcRunTime, CommandLine) {
  testpc::Reset({"DOOR.CFG", "/L"});
  EXPECT_EQ(ParamCount(), 2);
  char text[8];
  // The result is the number of characters stored, cut to the buffer size. Eight characters fill
  // this buffer and leave no room for a final NUL, so the string is built with its length; the
  // shorter "/L" does end in a NUL. An index past the last parameter gives 0.
  EXPECT_EQ(ParamStr(1, text, 8), 8);
  EXPECT_EQ(std::string(text, 8), "DOOR.CFG");
  EXPECT_EQ(ParamStr(2, text, 8), 2);
  EXPECT_EQ(std::string(text), "/L");
  EXPECT_EQ(ParamStr(3, text, 8), 0);
  EXPECT_EQ(ParamStr(1, text, 4), 4);
  EXPECT_EQ(std::string(text, 4), "DOOR");
  testpc::Reset();
  EXPECT_EQ(ParamCount(), 0);
}

TEST(PcRunTime, EnvironmentAndExec) {
  testpc::Reset();
  testpc::SetEnv("COMSPEC", "C:\\COMMAND.COM");
  char value[32];
  int length = 0;
  ASSERT_TRUE(GetEnv("COMSPEC", value, 32, &length));
  EXPECT_EQ(std::string(value, length), "C:\\COMMAND.COM");
  EXPECT_FALSE(GetEnv("QUILLORY_SURELY_UNSET_VARIABLE", value, 32, &length));
  // A failed lookup sets the length to 0 instead of leaving the 14 of the lookup before.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Exec("C:\\COMMAND.COM", ""), DosFileNotFound);
  std::string ran;
  // Without a handler Exec reports file not found; with one, the handler's return value becomes
  // the result.
  testpc::SetExecHandler([&](const std::string& program, const std::string& tail) {
    ran = program + "|" + tail;
    return 0;
  });
  EXPECT_EQ(Exec("C:\\COMMAND.COM", "/C DIR"), 0);
  EXPECT_EQ(ran, "C:\\COMMAND.COM|/C DIR");
}

// Restores a process environment variable at the end of a test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    // Kept apart from the text so that an unset variable is not restored as an empty one.
    set_ = value != nullptr;
    // Copied, because a later setenv or unsetenv may invalidate the pointer that getenv returned.
    if (set_) value_ = value;
  }
  ~SavedVariable() {
    if (set_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool set_ = false;
  std::string value_;
};

TEST(PcRunTime, ComspecFallsBackToTheShell) {
  SavedVariable comspec("COMSPEC");
  SavedVariable shell("SHELL");
  testpc::Reset();
  char value[32];
  int length = 0;
  struct Case {
    const char* comspec;  // nullptr: unset
    const char* shell;
    const char* answer;
  };
  // COMSPEC is used first, then SHELL, then /bin/sh. The third row shows that an empty COMSPEC
  // counts as missing.
  for (const Case& c : {Case{"/usr/bin/fish", "/bin/zsh", "/usr/bin/fish"}, Case{nullptr, "/bin/zsh", "/bin/zsh"},
                        Case{"", "/bin/zsh", "/bin/zsh"}, Case{nullptr, nullptr, "/bin/sh"}}) {
    c.comspec ? setenv("COMSPEC", c.comspec, 1) : unsetenv("COMSPEC");
    c.shell ? setenv("SHELL", c.shell, 1) : unsetenv("SHELL");
    ASSERT_TRUE(GetEnv("COMSPEC", value, 32, &length)) << c.answer;
    EXPECT_EQ(std::string(value, length), c.answer);
  }
}

TEST(PcRunTime, SwapVectorsExchangesTheRunTimeVectorsOnly) {
  testpc::Reset();
  const InterruptHandler breakVector = GetIntVec(0x1B);
  // 0Ch is the vector of IRQ 4, used by COM1. It must survive the swap, while 1Bh changes and a
  // second swap brings it back.
  const InterruptHandler serialVector = GetIntVec(0x0C);
  SwapVectors();
  EXPECT_NE(GetIntVec(0x1B), breakVector);
  EXPECT_EQ(GetIntVec(0x0C), serialVector);
  SwapVectors();
  EXPECT_EQ(GetIntVec(0x1B), breakVector);
}

}  // namespace
