// Ending the program: the exit-procedure chain, the fatal I/O end and the
// DOS terminate service with the exit code.
#include <cstdint>
#include <cstring>

#include "pc/core/dos_file_rules.h"
#include "pc/dos/dos_machine.h"
#include "pc/pc.h"

ExitProcedure ExitProc = nullptr;
uint16_t ExitCode = 0;

namespace {

// Set once the end has begun: a pending break does not start another.
bool ending = false;
int pendingIoError = 0;

void Write(const char* text) { StdOutWrite(text, static_cast<int>(strlen(text))); }

// "Runtime error N at file operation: TEXT".
void WriteIoReport(int error) {
  char digits[6];
  int n = 0;
  unsigned value = static_cast<unsigned>(error);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 5);
  char number[6];
  for (int i = 0; i < n; ++i) number[i] = digits[n - 1 - i];
  number[n] = '\0';
  if (CursorColumn() != 1) Write("\r\n");
  Write("Runtime error ");
  Write(number);
  Write(" at file operation: ");
  Write(pc::IoErrorText(error));
  Write("\r\n");
}

[[noreturn]] void Finish() {
  ending = true;
  while (ExitProc != nullptr) {
    ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    procedure();
  }
  if (pendingIoError != 0) {
    const int error = pendingIoError;
    pendingIoError = 0;
    WriteIoReport(error);
  }
  dos::RestoreSavedVectors();
  Registers r{};
  r.ax = RegPair(0x4C, static_cast<uint8_t>(ExitCode));
  dos::DosCall(r);
  for (;;) {
  }
}

}  // namespace

namespace dos {
bool Ending() { return ending; }
}  // namespace dos

void Halt(uint16_t code) {
  ExitCode = code;
  Finish();
}

void IoCheck(int dosError) {
  if (dosError == 0) return;
  pendingIoError = dosError;
  ExitCode = static_cast<uint16_t>(dosError);
  Finish();
}
