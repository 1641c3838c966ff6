// The lines behind COM1 to COM4 on Linux, chosen by QUILLORY_COM1 to
// QUILLORY_COM4: a tty path, stdio, fd:N, tcp:HOST:PORT or
// listen:[ADDR:]PORT, with ",telnet" or ",raw" to override the protocol
// (",telnet-server": negotiate as listen: does), in any case; or door32,
// the line DOOR32.SYS hands over, with the options given here.
#pragma once

#include <string>

namespace pc::linux_lines {

// Opens the line a QUILLORY_COMn value names and attaches it to COM port
// `port`; false with `error` set when it cannot be had.
bool ConfigureLine(int port, const std::string& setting, std::string& error);

// The options part of a QUILLORY_COMn value (",utf8,raw", say; empty when
// it has none), for a line handed over in place of the value's own.
std::string LineOptionsOf(const std::string& setting);

// A line's ",irq=N": COM port `port`'s UART is wired to IRQ N, whatever
// IRQ the driver asks for (com_irq.cpp).
void FixLineIrq(int port, int irq);

// For the log of calls: the value that gave COM port `port` its line, as
// written ("stdio", "fd:3", "listen:2323"), and the address of the caller's
// end on a network socket ("-" on any other line). False when the port has
// no line.
bool DescribeLine(int port, std::string& line, std::string& peer);

// Reads the four variables and attaches a line to each COM port that has
// one (a listen: line waits for its caller when the door opens the port).
void OpenConfiguredLines();

}  // namespace pc::linux_lines
