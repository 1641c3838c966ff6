// A session with the door as most black-box tests begin one: the door
// started for a local log-on or for a remote caller with DOOR.SYS, and the
// wait for its main menu.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "tests/harness/door_run.h"
#include "tests/harness/drop_files.h"
#include "tests/harness/scratch_dir.h"

// In a namespace of its own, so that a test's own function of the same name
// is never ambiguous with these through argument-dependent lookup.
namespace harness::session {

// A local log-on: door.cfg written into `dir` and the door started as
// `quillory door.cfg /L` (or with the setup's own arguments, when it has
// any). The name prompt is not answered yet.
std::unique_ptr<DoorRun> StartLocalLogon(const ScratchDir& dir, DoorSetup setup = DoorSetup());

// Waits for the name prompt of a local log-on and types `typed` there (a
// name and Enter, as the sysop types it).
::testing::AssertionResult AnswerNamePrompt(DoorRun& door, const std::string& typed = "Test User\r");

// A remote caller on `setup.line`: door.cfg of type GAP naming `dir`,
// DOOR.SYS for `caller` there, and the door started as `quillory door.cfg`
// (or with the setup's own arguments).
std::unique_ptr<DoorRun> StartDoorSysCall(const ScratchDir& dir, DoorSetup setup,
                                          const DropCaller& caller = DropCaller());

// The main menu is up: the sysop's screen (when the door has a terminal)
// shows the prompt at (25, 11) and, when a caller is on the line, the
// caller's bytes from `from` on hold the prompt as an ANSI caller receives
// it. Then waits until the
// output has been quiet for `quietMs` (none when 0).
::testing::AssertionResult WaitForMenu(DoorRun& door, size_t from = 0, int quietMs = 300);

}  // namespace harness::session
