/*
 * Splits the CP437 bytes of a wish file into lines and gives them out as UTF-8 text or JSON. Both
 * ways start at WishFileLines: WishFileText converts its lines directly, while ParseWishFile first
 * groups them under the headers ParseHeader recognises, for WishEntriesJson to print. Text stays
 * CP437 until AppendGlyph or AppendJsonString writes it, so searching and cutting work on single
 * bytes.
 */
#include "pc/linux/wish_entries.h"

#include <cstdint>
#include <cstdio>

#include "pc/linux/cp437.h"

namespace pc {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
// Matched byte for byte, both outer spaces included; with the spelling changed, headers written
// this way would be read as typed lines.
constexpr std::string_view kRequested = " Reqested the Following on: ";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "MM/DD/YYYY" (the month and day of two or more digits, the year of one or
// more) as "YYYY-MM-DD"; false when the text is not such a date.
bool HeaderDate(std::string_view text, std::string& date) {
  const size_t first = text.find('/');
  if (first == std::string_view::npos) return false;
  const size_t second = text.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view month = text.substr(0, first);
  const std::string_view day = text.substr(first + 1, second - first - 1);
  const std::string_view year = text.substr(second + 1);
  if (month.size() < 2 || day.size() < 2 || !AllDigits(month) || !AllDigits(day) || !AllDigits(year)) return false;
  // Pads a short year with zeros and guesses no century: 03/07/95 becomes 0095-03-07.
  date.assign(year.size() < 4 ? 4 - year.size() : 0, '0');
  date.append(year).append("-").append(month).append("-").append(day);
  return true;
}

// A header line: the name, the words, the date at the end. The words are
// looked for from the right, since a name may hold them too.
bool ParseHeader(const std::string& line, std::string& name, std::string& date) {
  // A match at 0 ends the search: at - 1 would wrap to npos, and rfind would start from the right
  // end again without end.
  for (size_t at = line.rfind(kRequested); at != std::string::npos;
       at = at == 0 ? std::string::npos : line.rfind(kRequested, at - 1)) {
    if (HeaderDate(std::string_view(line).substr(at + kRequested.size()), date)) {
      name = line.substr(0, at);
      return true;
    }
  }
  return false;
}

void AppendGlyph(std::string& out, uint8_t byte) {
  char utf8[4];
  out.append(utf8, static_cast<size_t>(Cp437Utf8(byte, utf8)));
}

void AppendJsonString(std::string& out, std::string_view cp437) {
  out += '"';
  for (char c : cp437) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      AppendGlyph(out, byte);
    }
  }
  out += '"';
}

}  // namespace

std::vector<std::string> WishFileLines(std::string_view file) {
  const size_t end = file.find(kCtrlZ);
  if (end != std::string_view::npos) file = file.substr(0, end);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < file.size()) {
    size_t stop = start;
    while (stop < file.size() && file[stop] != kCr && file[stop] != kLf) ++stop;
    lines.emplace_back(file.substr(start, stop - start));
    // Steps over one line end, where a CR takes a following LF along. A CR LF CR LF B gives A, an
    // empty line and B; a line end that closes the file adds no empty line.
    if (stop < file.size() && file[stop++] == kCr && stop < file.size() && file[stop] == kLf) ++stop;
    start = stop;
  }
  return lines;
}

std::vector<WishEntry> ParseWishFile(std::string_view file) {
  std::vector<WishEntry> entries;
  for (std::string& line : WishFileLines(file)) {
    std::string name, date;
    if (ParseHeader(line, name, date)) {
      entries.push_back(WishEntry{std::move(name), std::move(date), {}});
      continue;
    }
    // Lines before the first header need an entry too; its name stays absent, and WishEntriesJson
    // prints null for it.
    if (entries.empty()) entries.push_back(WishEntry{});
    entries.back().lines.push_back(std::move(line));
  }
  // The empty line that ended an entry is not one of its lines.
  for (WishEntry& entry : entries) {
    // Only one empty line goes, so a second one before it is kept. An entry without a header keeps
    // all of its lines.
    if (entry.name && !entry.lines.empty() && entry.lines.back().empty()) entry.lines.pop_back();
  }
  return entries;
}

std::string WishFileText(std::string_view file) {
  std::string out;
  for (const std::string& line : WishFileLines(file)) {
    for (char c : line) AppendGlyph(out, static_cast<uint8_t>(c));
    out += kLf;
  }
  return out;
}

std::string WishEntriesJson(const std::vector<WishEntry>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const WishEntry& entry = entries[i];
    out += i == 0 ? "\n  {\"name\": " : ",\n  {\"name\": ";
    if (entry.name) {
      AppendJsonString(out, *entry.name);
      out += ", \"date\": ";
      AppendJsonString(out, entry.date);
    } else {
      out += "null, \"date\": null";
    }
    out += ", \"lines\": [";
    for (size_t k = 0; k < entry.lines.size(); ++k) {
      if (k != 0) out += ", ";
      AppendJsonString(out, entry.lines[k]);
    }
    out += "]}";
  }
  // With no entries the output is [] and a newline.
  out += entries.empty() ? "]\n" : "\n]\n";
  return out;
}

}  // namespace pc
