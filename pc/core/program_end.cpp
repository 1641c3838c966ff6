// Ending the program: the exit-procedure chain, the fatal I/O end, the
// asynchronous ends (Ctrl-Break, hang-up, terminate) and the exit notes.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "pc/core/dos_file_rules.h"
#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

ExitProcedure ExitProc = nullptr;
uint16_t ExitCode = 0;

namespace pc {
namespace {

// Set once the end has begun: later pending ends do not start another.
bool ending = false;
// Ctrl-Break, a hang-up or a terminate started the end or came during it.
// The fatal I/O report, written after the exit chain has run.
std::string pendingReport;

std::mutex notesLock;
std::vector<std::string> exitNotes;

// Runs the exit chain (a Halt inside it carries on here with the rest),
// writes the fatal I/O report if there is one, puts the vectors and the
// terminal back, writes the exit notes and exits with ExitCode.
[[noreturn]] void Finish() {
  ending = true;
  while (ExitProc != nullptr) {
    ExitProcedure procedure = ExitProc;
    ExitProc = nullptr;
    procedure();
  }
  if (!pendingReport.empty()) {
    const std::string report = std::move(pendingReport);
    pendingReport.clear();
    // Standard output, so that it stays below what the shut-down cleared.
    if (CursorColumn() != 1) StdOutWrite("\r\n", 2);
    StdOutWrite(report.data(), static_cast<int>(report.size()));
  }
  RestoreSavedVectors();
  Host& host = CurrentHost();
  host.NoteCallEnd(TakeCallEnd(), ExitCode);
  host.PutBackTerminal();
  std::vector<std::string> notes;
  {
    std::lock_guard<std::mutex> hold(notesLock);
    notes.swap(exitNotes);
  }
  for (const std::string& note : notes) host.WriteExitNote(note.c_str());
  // A host whose Exit unwinds instead (the test PC) leaves a machine that
  // can end again.
  ending = false;
  endHurried = false;
  host.Exit(ExitCode);
  std::abort();  // a host's Exit never returns
}

}  // namespace

void ResetProgramEnd() {
  ExitProc = nullptr;
  ExitCode = 0;
  ending = false;
  endHurried = false;
  pendingReport.clear();
  TakeCallEnd();
  std::lock_guard<std::mutex> hold(notesLock);
  exitNotes.clear();
}

void AddExitNote(const char* note) {
  std::lock_guard<std::mutex> hold(notesLock);
  exitNotes.emplace_back(note ? note : "");
}

void Host::WriteExitNote(const char* note) { std::fprintf(stderr, "%s\n", note); }

std::atomic<bool> endLookWanted{false};
int endLookCountdown = kEndLookEvery;
bool endHurried = false;

void AskPendingEnd() {
  endLookCountdown = kEndLookEvery;
  // Cleared before the host is asked: an end noted from now on is seen by
  // the next check.
  endLookWanted.store(false, std::memory_order_relaxed);
  if (ending) {
    // An end under way is not started again; a Ctrl-Break, hang-up or
    // terminate now only hurries it on (EndHurried). Each is taken, so that
    // the host's waits, which a pending end cuts short, wait again and the
    // clock that gives up a stuck line runs on.
    if (CurrentHost().TakePendingEnd() >= 0) endHurried = true;
    return;
  }
  const int end = CurrentHost().TakePendingEnd();
  if (end >= 0) endHurried = true;
  if (end == 255) {
    CallLogEnd(CallEnd::CtrlBreak);
    Halt(255);
  }
  if (end == 0) {
    CallLogEnd(CallEnd::Signal);
    Halt(0);
  }
}


}  // namespace pc

void Halt(uint16_t code) {
  ExitCode = code;
  pc::Finish();
}

void IoCheck(int dosError) {
  if (dosError == 0) return;
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %d at file operation: %s\r\n", dosError,
                pc::IoErrorText(dosError));
  pc::pendingReport = report;
  CallLogEnd(CallEnd::FileError);
  ExitCode = static_cast<uint16_t>(dosError);
  pc::Finish();
}
