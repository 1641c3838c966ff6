// Where the doors a test starts and the sysop's commands it runs meet: a
// place of the test's own, never that of the machine's own doors.
//
// A door gets a runtime directory in its scratch directory
// (XDG_RUNTIME_DIR) unless the test names one. And when the tests run as
// root, every door and command started sees a stand-in of the test
// process's own in place of /tmp/quillory-UID, the place of doors started
// without XDG_RUNTIME_DIR (a bind mount in a mount namespace of the
// child's own): a door started as a BBS running as a service starts one
// stays the test's too, and `quillory who` lists no door of the machine.
#pragma once

#include <string>

namespace harness {

class ScratchDir;

// The runtime directory for the doors of a test in `dir` (made 0700).
std::string TestRuntimeDirectory(const ScratchDir& dir);

// In the parent, before the fork: makes the stand-in and the place it
// covers ready. False when the stand-in cannot be had (not root).
bool PrepareFallbackStandIn();
// In the child, before the exec (system calls only): the stand-in covers
// /tmp/quillory-UID, when PrepareFallbackStandIn gave true. A child that
// cannot have a mount namespace goes on without.
void UseFallbackStandIn();
// The stand-in itself, seen from the test: where such doors put their
// sockets. Empty when there is none.
std::string FallbackStandIn();

}  // namespace harness
