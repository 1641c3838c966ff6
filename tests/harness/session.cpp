/*
 * Brings a door to the point where a test's own work begins. The Start functions write the files
 * first and then build the DoorRun on them; the waits report failure with the door's state, so a
 * test can assert on them directly.
 */
#include "tests/harness/session.h"

#include <utility>

#include "tests/harness/expected_texts.h"
#include "tests/harness/screen_checks.h"

namespace harness::session {

std::unique_ptr<DoorRun> StartLocalLogon(const ScratchDir& dir, DoorSetup setup) {
  WriteLocalConfig(dir);
  // Empty arguments stand for the default command line, so a run without arguments cannot be asked
  // for here.
  if (setup.args.empty()) setup.args = {"door.cfg", "/L"};
  return std::make_unique<DoorRun>(dir, std::move(setup));
}

::testing::AssertionResult AnswerNamePrompt(DoorRun& door, const std::string& typed) {
  if (!door.WaitSysopContains(texts::kNamePrompt)) {
    return ::testing::AssertionFailure() << "no name prompt\n" << door.Describe();
  }
  door.TypeLocal(typed);
  return ::testing::AssertionSuccess();
}

std::unique_ptr<DoorRun> StartDoorSysCall(const ScratchDir& dir, DoorSetup setup, const DropCaller& caller) {
  WriteDoorSysCall(dir, caller);
  if (setup.args.empty()) setup.args = {"door.cfg"};
  return std::make_unique<DoorRun>(dir, std::move(setup));
}

::testing::AssertionResult WaitForMenu(DoorRun& door, size_t from, int quietMs) {
  // Passing the count of bytes received so far as `from` makes this wait for a new menu instead of
  // matching an earlier one. Without a caller line or a pty, the check for that side is skipped.
  if (door.setup().line != CallerLine::kNone && !door.WaitCallerBytes(texts::kSelectionBytes, from)) {
    return ::testing::AssertionFailure() << "the caller got no main menu\n"
                                         << door.Describe() << Printable(door.callerBytes().substr(from));
  }
  if (door.setup().console == Console::kPty && !door.WaitSysop(25, 11, texts::kSelection)) {
    return ::testing::AssertionFailure() << "no main menu on the sysop's screen\n" << door.Describe();
  }
  if (quietMs > 0) door.Settle(quietMs);
  return ::testing::AssertionSuccess();
}

}  // namespace harness::session
