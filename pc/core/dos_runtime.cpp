// The DOS run-time's command line, environment and program runs.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/core/host.h"
#include "pc/core/machine.h"
#include "pc/core/machine_state.h"
#include "pc/pc.h"

namespace pc {
namespace {

std::vector<std::string> arguments;  // [0] is the program name

// Copies text into a caller's buffer of `capacity` characters; the copy is
// NUL-terminated when there is room. Returns the length copied.
int CopyOut(const std::string& text, char* buffer, int capacity) {
  if (capacity <= 0 || buffer == nullptr) return 0;
  const int length = static_cast<int>(text.size()) < capacity ? static_cast<int>(text.size()) : capacity;
  std::memcpy(buffer, text.data(), static_cast<size_t>(length));
  if (length < capacity) buffer[length] = '\0';
  return length;
}

}  // namespace

void SetArguments(int argc, char** argv) {
  arguments.clear();
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  if (arguments.empty()) arguments.emplace_back("QUILLORY");
}

bool Host::Environment(const char* name, std::string& value) {
  const bool comspec = std::strcmp(name, "COMSPEC") == 0;
  if (const char* found = std::getenv(name); found && (*found || !comspec)) {
    value = found;
    return true;
  }
  // The command interpreter of a Linux machine: the user's shell (an empty
  // COMSPEC names none).
  if (comspec) {
    const char* shell = std::getenv("SHELL");
    value = (shell && *shell) ? shell : "/bin/sh";
    return true;
  }
  return false;
}

}  // namespace pc

int ParamCount() { return static_cast<int>(pc::arguments.size()) - 1; }

int ParamStr(int index, char* text, int capacity) {
  if (index < 0 || index > ParamCount()) {
    if (capacity > 0 && text) text[0] = '\0';
    return 0;
  }
  return pc::CopyOut(pc::arguments[static_cast<size_t>(index)], text, capacity);
}

bool GetEnv(const char* name, char* value, int capacity, int* length) {
  std::string found;
  const bool set = name && *name && pc::CurrentHost().Environment(name, found);
  const int copied = set ? pc::CopyOut(found, value, capacity) : pc::CopyOut("", value, capacity);
  if (length) *length = copied;
  return set;
}

int Exec(const char* program, const char* commandTail) {
  pc::CheckPendingEnd();
  // The program runs for as long as it likes: what the door has handed the
  // lines goes out first, and what arrived meanwhile is taken after it.
  pc::ServiceLines();
  const int result = pc::CurrentHost().RunProgram(program ? program : "", commandTail ? commandTail : "");
  pc::ServiceLines();
  return result;
}
