// A caller's line that is a terminal (a stdio or fd:N line on the pty a
// BBS runs its doors on) is raw for the call: no echo, no line editing, no
// signals from the caller's keys, no flow control, 8 bits, every byte
// passed as it is both ways. The settings it had are put back at every
// end of the door, signals and crashes included.
#pragma once

namespace pc::linux_lines {

// Saves the settings of the terminal behind `fd` and makes it raw; false
// when `fd` is no terminal. A terminal made raw once is left as it is.
bool MakeCallerTerminalRaw(int fd);

// Puts back the saved settings of every terminal made raw.
// Async-signal-safe.
void RestoreCallerTerminals();

}  // namespace pc::linux_lines
