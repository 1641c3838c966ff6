// The lines behind COM1 to COM4 on Linux, chosen by QUILLORY_COM1 to
// QUILLORY_COM4: a tty path, stdio, fd:N, tcp:HOST:PORT or
// listen:[ADDR:]PORT, with ",telnet" or ",raw" to override the protocol.
#pragma once

#include <string>

namespace pc::linux_lines {

// Opens the line a QUILLORY_COMn value names and attaches it to COM port
// `port`; false with `error` set when it cannot be had.
bool ConfigureLine(int port, const std::string& setting, std::string& error);

// Reads the four variables and attaches a line to each COM port that has
// one (a listen: line waits for its caller when the door opens the port).
void OpenConfiguredLines();

}  // namespace pc::linux_lines
