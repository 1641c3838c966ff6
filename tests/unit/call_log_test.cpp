// What the door tells the PC for the log of calls, on the test PC: who the
// caller is, that the call began (with its port), and how it ended with the
// exit code, for every kind of end of a whole run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "door/caller_info.h"
#include "door/io/ansi_interpreter.h"
#include "door/serial/uart.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"
#include "tests/unit/temp_dir.h"

namespace {

constexpr uint8_t kScanF9 = 67;

// DOOR.SYS for node 3, a caller on COM1 with `minutes` left.
std::string DoorSys(const std::string& minutes) {
  return "COM1:\n2400\n8\n3\nY\nY\nY\nY\nY\nJANE CALLER\nTOWN\n555\n555\nPW\n30\n1\n01/01/95\n3600\n" + minutes +
         "\nGR\n";
}

class CallLog : public ::testing::Test {
 protected:
  void SetUp() override { workDir_ = std::make_unique<unit::WorkingTempDir>(); }

  // The whole program with these arguments; `step` runs at every step of
  // the clock (100 ms each). The exit code.
  static int RunDoor(const std::vector<std::string>& arguments, std::function<void()> step = {}) {
    testpc::Reset(arguments);
    ResetCallerInfo();
    ResetAnsiInterpreter();
    ResetComDriver();
    MenuChoice = 0;
    testpc::AttachLine(1);
    auto steps = std::make_shared<long>(0);
    testpc::SetIdleHook([steps, step] {
      if (++*steps > 200000) throw std::runtime_error("the door kept waiting");
      testpc::AdvanceMs(100);
      if (step) step();
    });
    return testpc::Run([] { ProgramMain(); });
  }

  std::unique_ptr<unit::WorkingTempDir> workDir_;
};

struct EndCase {
  const char* name;
  std::string minutes;               // DOOR.SYS line 19
  std::function<void()> before;      // after the reset, before the run
  std::function<void()> step;        // at each step of the clock
  CallEnd how;
  int exitCode;
};

// Once, at the first step of the clock.
std::function<void()> Once(std::function<void()> action) {
  auto done = std::make_shared<bool>(false);
  return [=] {
    if (!*done) {
      *done = true;
      action();
    }
  };
}

TEST_F(CallLog, EveryEndOfACall) {
  const EndCase cases[] = {
      {"Q at the menu", "60", [] { testpc::PushKeys("q"); }, {}, CallEnd::Quit, 0},
      {"F9", "60", [] { testpc::PushExtendedKey(kScanF9); }, {}, CallEnd::Sysop, 0},
      {"carrier lost", "60", [] { testpc::SetCarrier(false); }, {}, CallEnd::CarrierLost, 0},
      {"idle", "60", {}, {}, CallEnd::Idle, 0},
      {"out of time", "0", {}, {}, CallEnd::TimeUp, 0},
      {"Ctrl-Break", "60", {}, Once([] { testpc::RequestEnd(255); }), CallEnd::CtrlBreak, 255},
      {"hang-up or terminate", "60", {}, Once([] { testpc::RequestEnd(0); }), CallEnd::Signal, 0},
      {"a fatal file error",
       "60",
       [] {
         std::ofstream("wish.1") << "";
         std::filesystem::permissions("wish.1", std::filesystem::perms::owner_read);
         testpc::PushKeys("a");
       },
       {},
       CallEnd::FileError,
       5},
  };
  std::ofstream("door.cfg") << "GAP\n.\n\n\n0\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("wish.1");
    std::ofstream("DOOR.SYS") << DoorSys(c.minutes);
    // The keys and the carrier are set after RunDoor's reset.
    const int code = RunDoor({"door.cfg"}, [&c, before = Once(c.before ? c.before : [] {})] {
      before();
      if (c.step) c.step();
    });
    EXPECT_EQ(code, c.exitCode);
    const std::vector<std::string> expected = {"caller 3 JANE CALLER", "start 1",
                                               testpc::CallLogEndEntry(c.how, c.exitCode)};
    EXPECT_EQ(testpc::CallLog(), expected);
  }
}

TEST_F(CallLog, StartUpErrorsAndTheLocalLogOn) {
  std::ofstream("door.cfg") << "GAP\n.\n\n\n0\n";
  const std::string startupError = testpc::CallLogEndEntry(CallEnd::StartupError, 0);

  // No configuration, no drop file: the caller is not known.
  EXPECT_EQ(RunDoor({}), 0);
  EXPECT_EQ(testpc::CallLog(), std::vector<std::string>{startupError});
  EXPECT_EQ(RunDoor({"door.cfg"}), 0);
  EXPECT_EQ(testpc::CallLog(), std::vector<std::string>{startupError});

  // A bad IRQ after the drop file was read: the caller is known.
  std::ofstream("DOOR.SYS") << DoorSys("60");
  EXPECT_EQ(RunDoor({"door.cfg", "16"}), 0);
  EXPECT_EQ(testpc::CallLog(), (std::vector<std::string>{"caller 3 JANE CALLER", startupError}));

  // A local call: node 1, port 0.
  EXPECT_EQ(RunDoor({"door.cfg", "/L"}, Once([] {
                      testpc::PushStdInLine("THE SYSOP");
                      testpc::PushKeys("q");
                    })),
            0);
  EXPECT_EQ(testpc::CallLog(), (std::vector<std::string>{"caller 1 THE SYSOP", "start 0",
                                                         testpc::CallLogEndEntry(CallEnd::Quit, 0)}));
}

}  // namespace
