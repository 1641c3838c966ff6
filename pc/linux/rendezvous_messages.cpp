#include "pc/linux/rendezvous_messages.h"

#include <charconv>
#include <vector>

namespace pc::rendezvous {
namespace {

constexpr char kSeparator = '\t';
constexpr size_t kMaxDoing = 16;
constexpr size_t kMaxCaller = 255;
constexpr size_t kMaxWhere = 200;

// Takes an unsigned char, so that code page 437 bytes from 0x80 up do not turn negative and count
// as controls.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }

bool PlainWord(std::string_view word) {
  if (word.empty() || word.size() > kMaxDoing) return false;
  for (char c : word) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

// Keeps empty fields: n tabs give n + 1 fields, so an empty caller still counts as the seventh.
// The views point into the message's bytes, which have to outlive them.
std::vector<std::string_view> Fields(std::string_view message) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = message.find(kSeparator, start);
    if (tab == std::string_view::npos) {
      fields.push_back(message.substr(start));
      return fields;
    }
    fields.push_back(message.substr(start, tab - start));
    start = tab + 1;
  }
}

// A decimal number in [low, high], digits only (a leading '-' where low < 0).
bool Number(std::string_view text, long low, long high, long& value) {
  if (text.empty() || text.size() > 12) return false;
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, value);
  // `last == end` refuses trailing text such as 12x. The sign test refuses -0 where negatives are
  // not allowed, which the range test alone would let through.
  return error == std::errc() && last == end && value >= low && value <= high &&
         (text[0] != '-' || low < 0) && text[0] != '+';
}

bool PlainWhere(std::string_view where) {
  if (where.size() > kMaxWhere) return false;
  for (char c : where) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

Request ParseRequest(std::string_view message) {
  if (message == "who") return Request::kWho;
  if (message == "attach") return Request::kAttach;
  if (message == "repaint") return Request::kRepaint;
  return Request::kInvalid;
}

std::string_view RequestText(Request request) {
  switch (request) {
    case Request::kAttach: return "attach";
    case Request::kRepaint: return "repaint";
    default: return "who";
  }
}

// Node 2, pid 4100, 5 minutes on, 55 left, doing menu and a caller of A, tab, B give seven fields,
// the last A?B; with the tab kept there would be eight, and ParseReport would refuse them.
std::string FormatReport(const NodeReport& report) {
  std::string out = "node";
  for (long n : {static_cast<long>(report.node), report.pid, static_cast<long>(report.minutesOn),
                 static_cast<long>(report.minutesLeft)}) {
    out += kSeparator;
    out += std::to_string(n);
  }
  out += kSeparator;
  out += PlainWord(report.doing) ? report.doing : std::string("unknown");
  out += kSeparator;
  std::string_view caller = report.caller;
  if (caller.size() > kMaxCaller) caller = caller.substr(0, kMaxCaller);
  for (char c : caller) out += IsControl(static_cast<unsigned char>(c)) ? '?' : c;
  return out;
}

// `report` is written only after every field has passed, so a refusal leaves it as it was.
// FormatReport does not check number ranges: a report whose pid is still 0 is refused here.
bool ParseReport(std::string_view message, NodeReport& report) {
  if (message.size() > kMaxMessage) return false;
  std::vector<std::string_view> fields = Fields(message);
  if (fields.size() != 7 || fields[0] != "node") return false;
  long node, pid, on, left;
  if (!Number(fields[1], 0, 32767, node) || !Number(fields[2], 1, 0x7FFFFFFF, pid) ||
      !Number(fields[3], -32768, 32767, on) || !Number(fields[4], -32768, 32767, left)) {
    return false;
  }
  if (!PlainWord(fields[5]) || fields[6].size() > kMaxCaller) return false;
  for (char c : fields[6]) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  report.node = static_cast<int>(node);
  report.pid = pid;
  report.minutesOn = static_cast<int>(on);
  report.minutesLeft = static_cast<int>(left);
  report.doing = std::string(fields[5]);
  report.caller = std::string(fields[6]);
  return true;
}

std::string FormatAttachAnswer(AttachAnswer answer, std::string_view where) {
  std::string out;
  switch (answer) {
    case AttachAnswer::kAttached: return "attached";
    case AttachAnswer::kDetached: return "detached";
    case AttachAnswer::kNotTerminal: return "not-terminal";
    case AttachAnswer::kBusy: out = "busy"; break;
    case AttachAnswer::kOwnConsole: out = "console"; break;
    case AttachAnswer::kCannotReopen: out = "reopen"; break;
    case AttachAnswer::kInvalid: return "invalid";
  }
  out += kSeparator;
  if (PlainWhere(where)) out += where;
  return out;
}

AttachAnswer ParseAttachAnswer(std::string_view message, std::string& where) {
  where.clear();
  if (message == "attached") return AttachAnswer::kAttached;
  if (message == "detached") return AttachAnswer::kDetached;
  if (message == "not-terminal") return AttachAnswer::kNotTerminal;
  size_t tab = message.find(kSeparator);
  if (tab == std::string_view::npos) return AttachAnswer::kInvalid;
  std::string_view word = message.substr(0, tab);
  std::string_view rest = message.substr(tab + 1);
  if (!PlainWhere(rest)) return AttachAnswer::kInvalid;
  AttachAnswer answer = AttachAnswer::kInvalid;
  if (word == "busy") answer = AttachAnswer::kBusy;
  if (word == "console") answer = AttachAnswer::kOwnConsole;
  if (word == "reopen") answer = AttachAnswer::kCannotReopen;
  if (answer != AttachAnswer::kInvalid) where = std::string(rest);
  return answer;
}

}  // namespace pc::rendezvous
