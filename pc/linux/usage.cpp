/*
 * Answers --help, -h and --version on standard output, and tells through the exit code whether the
 * text got out. IsUsageRequest has to say yes first: PrintUsage reads argv[1] without looking at
 * the count, and takes anything but --version as a request for the usage text. Without
 * QUILLORY_VERSION from the build, compilation stops.
 */
#include "pc/linux/usage.h"

#include <cstdio>
#include <cstring>

#ifndef QUILLORY_VERSION
#error "QUILLORY_VERSION is the program's version, given by the build"
#endif

namespace pc {
namespace {

// Written with fputs, so a percent sign needs no doubling and every line carries its own newline.
// The two wishes lines describe what WishFileText and WishEntriesJson produce, and have to change
// with them.
const char kUsage[] =
    "Usage: quillory CONFIG [/L | IRQ] [/D:PATH]\n"
    "       quillory who\n"
    "       quillory attach [NODE | --pid PROCESS]\n"
    "       quillory wishes [--json] [FILE]\n"
    "       quillory --help | -h | --version\n"
    "\n"
    "A BBS door: callers leave wish lists of files in wish.1 and read everyone's.\n"
    "The BBS starts it for one caller, in the door's directory (where door.cfg,\n"
    "wish.1 and logo.scr live); this terminal is the sysop's console.\n"
    "\n"
    "  CONFIG     the five-line configuration file: BBS type, drop-file directory,\n"
    "             two free lines, the rate the port is locked at (0: not locked)\n"
    "  /L         a local log-on: the door asks for a name here, no drop file\n"
    "  IRQ        1 to 15: the COM port's IRQ, in place of the standard one\n"
    "  /D:PATH    the node's drop-file directory, or the drop file itself, in\n"
    "             place of line 2 of CONFIG\n"
    "\n"
    "  who                     lists the doors running as this user\n"
    "  attach [NODE]           this terminal becomes the console of a door that\n"
    "                          has none; Ctrl-] detaches\n"
    "  attach --pid PROCESS    the same, for the door with that process id\n"
    "  wishes [FILE]           wish.1 (or FILE) as UTF-8 text with LF line ends\n"
    "  wishes --json [FILE]    the same as a JSON array of {\"name\", \"date\", \"lines\"}\n"
    "\n"
    "The line to the caller on COM1 to COM4 (the port the drop file names):\n"
    "  QUILLORY_COMn=stdio               the caller on standard input and output\n"
    "  QUILLORY_COMn=fd:N                the caller's socket as descriptor N\n"
    "  QUILLORY_COMn=/dev/ttyS1          a serial port (a path beginning with /)\n"
    "  QUILLORY_COMn=tcp:HOST:PORT       connect to a BBS's socket server\n"
    "  QUILLORY_COMn=listen:[ADDR:]PORT  wait for one telnet caller (127.0.0.1)\n"
    "  after the value: ,telnet or ,raw  telnet handling on or off\n"
    "                   ,utf8            a caller whose terminal is UTF-8\n"
    "                   ,irq=N           the UART on IRQ N\n"
    "QUILLORY_DRIVE_C=DIR (or _D, ...) maps a DOS drive of the BBS's paths to DIR.\n"
    "\n"
    "Exit codes: 0 every normal end and every start-up error, 255 Ctrl-Break,\n"
    "otherwise the DOS error number of a fatal file error (5 access denied,\n"
    "101 disk full). See quillory(1).\n";

bool Is(const char* argument, const char* word) { return std::strcmp(argument, word) == 0; }

}  // namespace

// Only the first argument counts, and it must match whole: CONFIG followed by --help is no usage
// request. The count is tested before argv[1] is read.
bool IsUsageRequest(int argc, char** argv) {
  return argc >= 2 && (Is(argv[1], "--help") || Is(argv[1], "-h") || Is(argv[1], "--version"));
}

int PrintUsage(int, char** argv) {
  if (Is(argv[1], "--version")) {
    // The macro must expand to a string literal, since it is joined to its neighbours at compile
    // time.
    std::fputs("quillory " QUILLORY_VERSION "\n", stdout);
  } else {
    std::fputs(kUsage, stdout);
  }
  // A full disk may show only when the buffer is flushed; ferror adds a failure met earlier by
  // fputs. Either gives 1.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace pc
