// The log of calls on Linux (see call_log.h for the line's fields).
#include "pc/linux/call_log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/whole_append.h"
#include "pc/linux/cp437.h"
#include "pc/linux/linux_host.h"
#include "pc/linux/serial_lines.h"
#include "pc/linux/signals.h"

namespace pc::linux_call_log {
namespace {

CallRecord call;
bool failureReported = false;

// The log's path; empty when the sysop turned the log off.
std::string LogPath() {
  const char* setting = std::getenv("QUILLORY_LOG");
  if (setting == nullptr || *setting == '\0') return "quillory.log";
  if (strcasecmp(setting, "off") == 0) return std::string();
  return setting;
}

// Local time with its offset from UTC: 2026-12-30T22:14:05+01:00.
std::string TimeField() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return "-";
  // +hhmm as +hh:mm, in the buffer (the last two digits and the NUL move one on).
  const size_t length = std::strlen(text);
  if (length >= 5 && length + 1 < sizeof text) {
    std::memmove(text + length - 1, text + length - 2, 3);
    text[length - 2] = ':';
  }
  return text;
}

// Once per run, on standard error: at once for a door without a terminal
// of its own (a BBS keeps standard error in its log), else after the end,
// when the terminal is the sysop's shell's again.
void ReportFailure(const std::string& path, const char* reason) {
  if (failureReported) return;
  failureReported = true;
  const std::string note = "quillory: the call log " + path + " cannot be written (" + reason +
                           "); the call goes on without it.";
  if (CurrentHost().HasTerminal()) {
    AddExitNote(note.c_str());
  } else {
    CurrentHost().WriteExitNote(note.c_str());
  }
}

void Append(const std::string& line) {
  const std::string path = LogPath();
  if (path.empty()) return;
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ReportFailure(path, std::strerror(errno));
    return;
  }
  // A FIFO or a device under the log's name could hold the door up.
  struct stat st;
  int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : -1;
  if (error == 0) error = AppendWhole(fd, line.data(), line.size());
  close(fd);
  if (error != 0) ReportFailure(path, error < 0 ? "not a regular file" : std::strerror(error));
}

}  // namespace

std::string CallerField(const char* caller, int length) {
  std::string field;
  for (int i = 0; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(caller[i]);
    if (byte < 32 || byte == 127) continue;
    char glyph[4];
    field.append(glyph, static_cast<size_t>(Cp437Utf8(byte, glyph)));
  }
  return field;
}

std::string EndField(CallEnd how, int signal) {
  switch (how) {
    case CallEnd::Quit: return "quit";
    case CallEnd::CarrierLost: return "carrier";
    case CallEnd::Idle: return "idle";
    case CallEnd::TimeUp: return "time";
    case CallEnd::Sysop: return "sysop";
    case CallEnd::CtrlBreak: return "break";
    case CallEnd::Signal: {
      const char* name = signal > 0 ? sigabbrev_np(signal) : nullptr;
      return name != nullptr ? std::string("signal:SIG") + name : std::string("signal");
    }
    case CallEnd::StartupError: return "startup-error";
    case CallEnd::FileError: return "file-error";
    case CallEnd::Unknown: break;
  }
  return "unknown";
}

std::string LogLine(const std::string& time, const char* event, const CallRecord& record, long pid,
                    const std::string& end, const std::string& exitCode) {
  const std::string node = record.node >= 0 ? std::to_string(record.node) : "-";
  return time + "\t" + event + "\t" + node + "\t" + std::to_string(pid) + "\t" + record.line + "\t" +
         record.peer + "\t" + end + "\t" + exitCode + "\t" + record.caller + "\n";
}

}  // namespace pc::linux_call_log

namespace pc {

using linux_call_log::Append;
using linux_call_log::call;
using linux_call_log::LogLine;
using linux_call_log::TimeField;

void LinuxHost::NoteCaller(int16_t node, const char* caller, int callerLength) {
  call.node = node;
  call.caller = linux_call_log::CallerField(caller, callerLength);
}

void LinuxHost::NoteCallStart(int16_t port) {
  if (port == 0) {
    call.line = "local";
  } else if (!linux_lines::DescribeLine(port, call.line, call.peer)) {
    call.line = "COM" + std::to_string(port);
  }
  Append(LogLine(TimeField(), "start", call, static_cast<long>(getpid()), "-", "-"));
}

void LinuxHost::NoteCallEnd(CallEnd how, uint16_t exitCode) {
  Append(LogLine(TimeField(), "end", call, static_cast<long>(getpid()),
                 linux_call_log::EndField(how, linux_signals::EndSignal()), std::to_string(exitCode)));
}

}  // namespace pc
