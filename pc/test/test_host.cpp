// The test PC's host: a scripted keyboard and standard input, a clock that
// only the test and the door's own waits advance, no terminal, and a program
// end that throws testpc::ProgramEnded.
#include <deque>
#include <map>
#include <stdexcept>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/port_bus.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"
#include "pc/test/test_pc.h"

namespace testpc {
namespace {

constexpr uint64_t MsPerDay = 86400000ull;
// A door that waits with nothing scripted and no idle hook would wait for
// ever; after this much test time the wait fails the test instead.
constexpr uint64_t EndlessWaitMs = 48ull * 3600ull * 1000ull;
// An empty poll costs test time, so a loop that only polls for a key still reaches its own
// time-out.
constexpr uint64_t EmptyPollMs = 10;

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year. For 7 March
  // 1995: era 4, yoe 395, doy 6, doe 144276, so the result is 584388 + 144276 - 719468 = 9196.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The -3 wraps as an unsigned value, and adding it to an m above 2 wraps back: March gives 0,
  // while January gives 10.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, built on the same March-based year.
void CivilFromDays(int64_t z, uint16_t& year, uint16_t& month, uint16_t& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<uint16_t>(doy - (153 * mp + 2) / 5 + 1);
  // mp 0 is March and mp 10 and 11 are January and February, which belong to the next civil year.
  // The year below therefore needs month to be set first.
  month = static_cast<uint16_t>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<uint16_t>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// Reset replaces the whole struct in one assignment, so a field added here with an initializer
// starts fresh in each test.
struct TestMachine {
  std::deque<uint8_t> keys;
  std::deque<std::string> stdInLines;
  int64_t baseDay = 0;       // the day of the clock's midnight
  uint64_t ms = 0;           // since that midnight
  uint64_t waitedMs = 0;     // test time passed since Reset
  std::function<void()> idleHook;
  int beeps = 0;
  std::string stdOut;
  // -1 means no end is requested; a value of 0 or more is the requested code.
  int pendingEnd = -1;
  pc::DosPersonality dos{5, 0, 0, false};
  std::map<std::string, std::string> environment;
  std::vector<std::string> serviceLog;
  std::function<int(const std::string&, const std::string&)> execHandler;
  bool inIdleHook = false;
  bool explainsFileErrors = false;
  std::vector<std::string> callLog;
};

std::vector<PortWrite> portWrites;

void RecordPortWrite(uint16_t port, uint8_t value) { portWrites.push_back({port, value}); }

TestMachine machine;

void Advance(uint64_t ms) {
  machine.ms += ms;
  machine.waitedMs += ms;
}

// The door waited or polled and found nothing: time passes, the test's hook
// runs, and without a hook a wait that goes on for 48 hours of test time
// fails the test instead of hanging it.
void IdleStep(uint64_t ms) {
  // Time moves before the hook runs, so the hook sees the new time. A wait made inside the hook
  // only advances the clock and doesn't call the hook again.
  Advance(ms);
  if (machine.idleHook) {
    if (machine.inIdleHook) return;  // the hook itself waited
    machine.inIdleHook = true;
    // A hook may throw, for instance when it ends the program. The flag must be cleared on that
    // way out too, or later idle steps would skip the hook.
    try {
      machine.idleHook();
    } catch (...) {
      machine.inIdleHook = false;
      throw;
    }
    machine.inIdleHook = false;
    return;
  }
  // waitedMs is the total since Reset, not the length of this one wait, and AdvanceMs adds to it
  // as well.
  if (machine.waitedMs > EndlessWaitMs) {
    throw std::runtime_error("test PC: the door waits for ever (nothing scripted, no idle hook)");
  }
}

void RecordService(const char* entry) { machine.serviceLog.emplace_back(entry); }

class TestHost final : public pc::Host {
 public:
  pc::LocalDateTime Now() override {
    pc::LocalDateTime now{};
    // ms isn't wrapped at midnight; its whole days are carried into the date here.
    const int64_t day = machine.baseDay + static_cast<int64_t>(machine.ms / MsPerDay);
    CivilFromDays(day, now.year, now.month, now.day);
    // Sunday is 0. The remainder may be negative for days before 1970, and adding 11 (7 + 4 for
    // Thursday) keeps the sum positive. Day 9196 leaves 5, then 16 % 7 = 2, a Tuesday.
    now.dayOfWeek = static_cast<uint16_t>(((day % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    const uint64_t msOfDay = machine.ms % MsPerDay;
    now.hour = static_cast<uint16_t>(msOfDay / 3600000);
    now.minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
    now.second = static_cast<uint16_t>(msOfDay / 1000 % 60);
    now.hundredths = static_cast<uint16_t>(msOfDay / 10 % 100);
    return now;
  }
  // Based on waitedMs rather than ms, so SetClock can change the date without making this clock
  // jump.
  uint64_t MonotonicMicros() override { return machine.waitedMs * 1000; }
  // A pending end cuts a sleep or a wait short, as a signal does. What the
  // test's line brings is taken before and after each wait, as on Linux.
  void Sleep(uint32_t ms) override {
    pc::ServiceLines();
    if (machine.pendingEnd < 0) IdleStep(ms);
    pc::ServiceLines();
  }
  void WaitForInput(uint32_t maxMs) override {
    // ServiceLines stands first in the condition so that the line is served even when a key or an
    // end is already waiting.
    if (pc::ServiceLines() || !machine.keys.empty() || machine.pendingEnd >= 0) return;
    IdleStep(maxMs);
    pc::ServiceLines();
  }
  void WakeForLineInput() override {}

  bool KeyWaiting() override {
    if (!machine.keys.empty()) return true;
    // A key that the hook pushes during this step is reported by the next poll, not by this one.
    IdleStep(EmptyPollMs);
    return false;
  }
  bool PeekKey(uint8_t& first, uint8_t& second) override {
    first = second = 0;
    if (machine.keys.empty()) return false;
    first = machine.keys.front();
    if (first != 0) return true;
    // A lone 0 is half of an extended key and doesn't count as a key yet. Peeking passes no test
    // time and removes nothing.
    if (machine.keys.size() < 2) return false;
    second = machine.keys[1];
    return true;
  }
  // Hands out one queued byte per call, so an extended key takes two calls. A pending end is
  // looked at only while the queue is empty; keys already queued are delivered first.
  uint8_t ReadKey() override {
    while (machine.keys.empty()) {
      IdleStep(EmptyPollMs);
      if (machine.pendingEnd >= 0) return 0;  // the end is taken at the next check
    }
    const uint8_t key = machine.keys.front();
    machine.keys.pop_front();
    return key;
  }

  void Present() override {}
  void Beep() override { ++machine.beeps; }
  bool HasTerminal() override { return false; }
  void StdOutCopy(const char* text, int length) override {
    machine.stdOut.append(text, static_cast<size_t>(length));
  }
  int ReadLine(char* line, int capacity, int* length) override {
    while (machine.stdInLines.empty()) {
      IdleStep(EmptyPollMs);
      if (machine.pendingEnd >= 0) return 0;
    }
    const std::string text = machine.stdInLines.front();
    machine.stdInLines.pop_front();
    // A line longer than capacity is cut, and its rest is lost because the line has already left
    // the queue.
    const int kept = static_cast<int>(text.size()) < capacity ? static_cast<int>(text.size()) : capacity;
    for (int i = 0; i < kept; ++i) line[i] = text[static_cast<size_t>(i)];
    *length = kept;
    // The console echoes the line and the Enter that ended it.
    for (int i = 0; i < kept; ++i) ConsoleWriteChar(static_cast<uint8_t>(line[i]));
    ConsoleWriteChar('\r');
    ConsoleWriteChar('\n');
    return 0;
  }

  int RunProgram(const char* program, const char* commandTail) override {
    // Without a handler, each program is reported as not found.
    if (!machine.execHandler) return DosFileNotFound;
    return machine.execHandler(program, commandTail);
  }

  // Taking the end also clears it, so one request is delivered once.
  int TakePendingEnd() override {
    const int end = machine.pendingEnd;
    machine.pendingEnd = -1;
    return end;
  }

  // Unwinds to Run, which turns the exception into a return value, so the test process lives on.
  [[noreturn]] void Exit(int code) override { throw ProgramEnded{code}; }

  pc::DosPersonality Personality() override { return machine.dos; }
  // The test's variables hide those of the base class, and one set to empty text still counts as
  // set.
  bool Environment(const char* name, std::string& value) override {
    auto found = machine.environment.find(name);
    if (found != machine.environment.end()) {
      value = found->second;
      return true;
    }
    return pc::Host::Environment(name, value);
  }
  void WriteExitNote(const char*) override {}
  bool ExplainsFileErrors() override { return machine.explainsFileErrors; }
  void NoteCaller(int16_t node, const char* caller, int callerLength) override {
    machine.callLog.push_back("caller " + std::to_string(node) + " " +
                              std::string(caller, static_cast<size_t>(callerLength)));
  }
  void NoteCallStart(int16_t port) override { machine.callLog.push_back("start " + std::to_string(port)); }
  void NoteCallEnd(CallEnd how, uint16_t exitCode) override {
    machine.callLog.push_back(CallLogEndEntry(how, exitCode));
  }
};

TestHost host;

}  // namespace

void Reset(const std::vector<std::string>& arguments) {
  machine = TestMachine{};
  SetClock(1995, 3, 7, 10, 0, 0, 0);
  machine.waitedMs = 0;
  pc::SetHost(&host);
  pc::ServiceCallObserver = RecordService;
  // Turns recording on again if an earlier test switched it off with RecordPortWrites.
  pc::PortWriteObserver = RecordPortWrite;
  portWrites.clear();
  std::vector<std::string> argvText;
  argvText.emplace_back("QUILLORY.EXE");
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of argvText, so that vector must be complete before this
  // loop; growing it later could move the text. They're valid only until Reset returns.
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  pc::StartMachine(static_cast<int>(argvText.size()), argv.data());
  pc::ResetDevices();
  ResetComHandles();
}

// Returns the exit code, or -1 when body returned without ending the program. Other exceptions,
// such as the endless-wait error, pass through to the test.
int Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnded& ended) {
    return ended.code;
  }
  return -1;
}

void PushKey(uint8_t character) { machine.keys.push_back(character); }
void PushKeys(const std::string& characters) {
  for (char c : characters) machine.keys.push_back(static_cast<uint8_t>(c));
}
// The 0 must come first: it tells PeekKey that the next byte is a scan code.
void PushExtendedKey(uint8_t scanCode) {
  machine.keys.push_back(0);
  machine.keys.push_back(scanCode);
}
void PushStdInLine(const std::string& line) { machine.stdInLines.push_back(line); }
size_t KeysLeft() { return machine.keys.size(); }

void SetClock(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
              uint16_t second, uint16_t hundredths) {
  machine.baseDay = DaysFromCivil(year, month, day);
  // 10:00:00.00 becomes 36000000. waitedMs is left alone, so time already waited still counts
  // towards the 48-hour limit.
  machine.ms = ((hour * 60ull + minute) * 60ull + second) * 1000ull + hundredths * 10ull;
}
// Moves time only; neither the idle hook nor the serial line is run.
void AdvanceMs(uint64_t ms) { Advance(ms); }
// Counts from midnight of the day last set and runs on past the next: two seconds after 23:59:59
// it's 86401000.
uint64_t NowMs() { return machine.ms; }
void SetIdleHook(std::function<void()> hook) { machine.idleHook = std::move(hook); }

// Coordinates start at 1, and a cell is a character byte followed by its attribute byte, 80 cells
// to a row. Column 1 of row 2 is at bytes 160 and 161. The range isn't checked.
uint8_t ScreenChar(int x, int y) { return pc::VideoCells()[((y - 1) * 80 + (x - 1)) * 2]; }
uint8_t ScreenAttr(int x, int y) { return pc::VideoCells()[((y - 1) * 80 + (x - 1)) * 2 + 1]; }
std::string ScreenRow(int y) {
  std::string row;
  for (int x = 1; x <= 80; ++x) row.push_back(static_cast<char>(ScreenChar(x, y)));
  return row;
}
int CursorScreenX() {
  int x, y;
  pc::CursorScreenPosition(x, y);
  return x;
}
int CursorScreenY() {
  int x, y;
  pc::CursorScreenPosition(x, y);
  return y;
}
uint16_t CursorShape() { return pc::CursorShape(); }
int BeepCount() { return machine.beeps; }
void ExplainFileErrors(bool on) { machine.explainsFileErrors = on; }
std::string StdOutText() { return machine.stdOut; }

// Refers to the live record, which later port writes, ClearPortWrites and Reset change.
const std::vector<PortWrite>& PortWrites() { return portWrites; }
void ClearPortWrites() { portWrites.clear(); }
void RecordPortWrites(bool on) { pc::PortWriteObserver = on ? RecordPortWrite : nullptr; }

void SetDosVersion(uint8_t major, uint8_t minor) {
  machine.dos.dosMajor = major;
  machine.dos.dosMinor = minor;
}
void SetWindowsAnswer(uint8_t al) { machine.dos.windowsAnswer = al; }
void SetDesqviewPresent(bool present) { machine.dos.desqview = present; }
const std::vector<std::string>& ServiceLog() { return machine.serviceLog; }

const std::vector<std::string>& CallLog() { return machine.callLog; }
// Also used by the host for its own entries, so a test can build the text it expects: Quit with
// exit code 0 gives "end 1 0".
std::string CallLogEndEntry(CallEnd how, int exitCode) {
  return "end " + std::to_string(static_cast<int>(how)) + " " + std::to_string(exitCode);
}

void SetEnv(const std::string& name, const std::string& value) { machine.environment[name] = value; }
// The code must be 0 or more, since a negative one reads as no request. It's stored before the
// machine is notified, and a second request replaces one not yet taken.
void RequestEnd(int code) {
  machine.pendingEnd = code;
  pc::NotePendingEnd();
}

void SetExecHandler(std::function<int(const std::string& program, const std::string& tail)> handler) {
  machine.execHandler = std::move(handler);
}

}  // namespace testpc
