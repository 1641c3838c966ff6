// Program end on the test PC: the exit chain, a Halt inside it, the fatal
// I/O end and the asynchronous ends.
#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace {

// Trace of the exit chain: procedures append their own mark, so the text shows which ran and in
// what order. It is global because ExitProc takes plain functions that can capture nothing.
std::string order;

void Third() { order += "3"; }
void Second() {
  order += "2";
  // Running a procedure uses up ExitProc, so each link has to install the next one itself; Third
  // installs none and the chain stops there.
  ExitProc = Third;
}
void First() {
  order += "1";
  ExitProc = Second;
}
void HaltingSecond() {
  order += "H";
  // The successor must be in place before Halt, which does not come back here.
  ExitProc = Third;
  Halt(7);
}
void WritingShutdown() {
  order += "S";
  StdOutWrite("bye\r\n", 5);
}

class ProgramEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testpc::Reset();
    order.clear();
  }
};

TEST_F(ProgramEndTest, HaltRunsTheChainOnceInOrder) {
  const InterruptHandler breakVector = GetIntVec(0x1B);
  // Cleared so that the non-null check below can pass only if the program end puts a vector back.
  SetIntVec(0x1B, nullptr);
  ExitProc = First;
  EXPECT_EQ(testpc::Run([] { Halt(3); }), 3);
  EXPECT_EQ(order, "123");
  EXPECT_EQ(ExitProc, nullptr);
  EXPECT_EQ(ExitCode, 3);
  // The run-time's Ctrl-Break vector is back to what it was before start.
  EXPECT_NE(GetIntVec(0x1B), nullptr);
  EXPECT_NE(GetIntVec(0x1B), breakVector);
}

TEST_F(ProgramEndTest, HaltInsideTheChainCarriesOnWithTheRest) {
  ExitProc = [] {
    order += "1";
    ExitProc = HaltingSecond;
  };
  EXPECT_EQ(testpc::Run([] { Halt(0); }), 7);
  EXPECT_EQ(order, "1H3");
}

TEST_F(ProgramEndTest, ReturningBodyIsNotAnEnd) {
  ExitProc = First;
  // Run gives -1 when the body simply returns, which keeps that case apart from Halt(0).
  EXPECT_EQ(testpc::Run([] {}), -1);
  EXPECT_EQ(order, "");
}

TEST_F(ProgramEndTest, IoCheckRunsTheChainThenReportsWithTheNumber) {
  IoCheck(0);  // nothing
  ExitProc = WritingShutdown;
  EXPECT_EQ(testpc::Run([] { IoCheck(DosDiskWriteError); }), 101);
  EXPECT_EQ(order, "S");
  // The shutdown text comes first because the chain runs before the report; its line feed also
  // puts the report on screen row 2.
  EXPECT_EQ(testpc::StdOutText(), "bye\r\nRuntime error 101 at file operation: disk write error\r\n");
  EXPECT_EQ(testpc::ScreenRow(2).substr(0, 17), "Runtime error 101");
}

TEST_F(ProgramEndTest, PendingEndsHaltAtTheNextConsoleOperation) {
  // Code 0 is a request like any other and must not be taken for "nothing pending".
  for (int code : {255, 0}) {
    testpc::Reset();
    order.clear();
    ExitProc = WritingShutdown;
    testpc::RequestEnd(code);
    EXPECT_EQ(testpc::Run([] {
                ConsoleWriteChar('x');
                order += "not reached";
              }),
              code);
    EXPECT_EQ(order, "S");
    EXPECT_EQ(testpc::ScreenChar(1, 1), 'b');  // the 'x' was never written
  }
}

TEST_F(ProgramEndTest, AnEndedMachineCanEndAgain) {
  EXPECT_EQ(testpc::Run([] { Halt(1); }), 1);
  testpc::RequestEnd(255);
  EXPECT_EQ(testpc::Run([] { CursorRow(); }), 255);
}

TEST_F(ProgramEndTest, PendingEndWakesAKeyWait) {
  // No key is ever supplied, so only the request made from the idle step can end the wait.
  testpc::SetIdleHook([] { testpc::RequestEnd(255); });
  EXPECT_EQ(testpc::Run([] { ReadLocalKey(); }), 255);
}

}  // namespace
