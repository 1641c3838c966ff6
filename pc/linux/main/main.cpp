// The door on Linux: the host (the sysop's terminal, clock, signals), the
// machine, the serial lines the environment names, then the program; or
// one of the sysop's commands (who, attach, wishes, the usage text).
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/linux/linux_host.h"
#include "pc/linux/serial_lines.h"
#include "pc/linux/sysop_commands.h"
#include "pc/linux/usage.h"
#include "pc/linux/wishes_command.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
  // The sysop's commands: no door.
  if (pc::IsUsageRequest(argc, argv)) return pc::PrintUsage(argc, argv);
  if (pc::IsWishesCommand(argc, argv)) return pc::RunWishesCommand(argc, argv);
  if (pc::IsSysopCommand(argc, argv)) return pc::RunSysopCommand(argc, argv);
  // Never destroyed: the program always leaves through Halt.
  auto* host = new pc::LinuxHost();
  pc::SetHost(host);
  pc::StartMachine(argc, argv);
  pc::linux_lines::OpenConfiguredLines();
  ProgramMain();
  Halt(0);
}
