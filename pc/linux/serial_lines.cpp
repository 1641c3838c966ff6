// STUB: placeholder until the serial lines are written.
#include "pc/linux/serial_lines.h"

namespace pc::linux_lines {
void OpenConfiguredLines() {}
}
