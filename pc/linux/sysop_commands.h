// The sysop's commands beside the door itself: `quillory who` lists the
// doors running as this user, `quillory attach [NODE]` takes over this
// terminal as the console of a door that has none.
#pragma once

namespace pc {

// True when argv[1] names one of these commands.
bool IsSysopCommand(int argc, char** argv);
// Runs it; the exit code.
int RunSysopCommand(int argc, char** argv);

}  // namespace pc
