// `quillory --help` (or -h) and `quillory --version`: what the program is
// and how it is started, on standard output. They start no door.
#pragma once

namespace pc {

// True when argv[1] asks for the usage text or the version.
bool IsUsageRequest(int argc, char** argv);
// Writes it; the exit code.
int PrintUsage(int argc, char** argv);

}  // namespace pc
