// `quillory wishes [--json] [FILE]`: the sysop reads the wish lists of
// wish.1 (found in the current directory as the door finds it), or of
// FILE, as UTF-8 text or as JSON. The file is only read, never changed.
#pragma once

namespace pc {

// True when argv[1] is this command.
bool IsWishesCommand(int argc, char** argv);
// Runs it; the exit code (1 and a message on standard error when the file
// cannot be read or the output cannot be written).
int RunWishesCommand(int argc, char** argv);

}  // namespace pc
