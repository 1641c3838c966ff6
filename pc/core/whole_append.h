// Appending whole lines to a host file, as wish.1's lines are appended: one
// write(2) on a descriptor opened with O_APPEND, under the nodes' append
// lock, and a write that the disk cuts short is taken back. For the host's
// own files beside the DOS ones (the log of calls).
#pragma once

#include <cstddef>

namespace pc {

// 0 when all `count` bytes went out; the errno of a failed write, or ENOSPC
// for one cut short (what was written of it taken back).
int AppendWhole(int fd, const char* data, size_t count);

}  // namespace pc
