// The IRQ each emulated UART is wired to. On this PC no jumper fixes it:
// a line that says ",irq=N" wires its port to IRQ N, and otherwise the
// port follows the IRQ its driver listens on, so a door started with an
// IRQ argument (or with a number a BBS appends) still hears its caller.
#include <cstdint>

#include "pc/core/serial_line.h"
#include "pc/linux/serial_lines.h"
#include "pc/pc.h"

namespace pc::linux_lines {
namespace {

// The IRQ a line of COM1 to COM4 fixes (-1: none).
int gFixedIrq[4] = {-1, -1, -1, -1};

// On the PC's two controllers, IRQ 2 of the first is the second's output:
// no UART can raise it.
constexpr int kCascadeIrq = 2;

}  // namespace

void FixLineIrq(int port, int irq) {
  if (port < 1 || port > 4) return;
  gFixedIrq[port - 1] = irq;
  pc::SetComIrq(port, irq);
}

}  // namespace pc::linux_lines

int WireComIrq(int16_t port, int16_t irq) {
  if (port < 1 || port > 4 || irq < 1 || irq > 15) return DosInvalidFunction;
  if (irq == pc::linux_lines::kCascadeIrq) return DosInvalidFunction;
  const int fixed = pc::linux_lines::gFixedIrq[port - 1];
  if (fixed >= 0) return fixed == irq ? 0 : DosAccessDenied;
  pc::SetComIrq(port, irq);
  return 0;
}
