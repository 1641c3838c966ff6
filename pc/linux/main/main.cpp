// STUB: placeholder until the Linux host is written.
#include "pc/pc.h"

int main() {
  ProgramMain();
  Halt(0);
}
