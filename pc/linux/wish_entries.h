// The wish lists of a wish.1 file for the sysop: its entries (a header line
// "NAME Reqested the Following on: MM/DD/YYYY", then the lines the caller
// typed, then the empty line that ended the entry, if any), and the file
// written out as UTF-8 text or as JSON. wish.1 is CP437 text with CR LF
// line ends, read up to a Ctrl-Z as the door reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct WishEntry {
  // From the header, as CP437 bytes; absent for lines that stand before the
  // first header (a file edited by hand).
  std::optional<std::string> name;
  std::string date;  // "YYYY-MM-DD", from the header's MM/DD/YYYY
  // The lines typed, without the empty line that ended the entry.
  std::vector<std::string> lines;
};

// The lines of the text: up to a Ctrl-Z or the end; a line ends at CR LF,
// CR or LF. Nothing is cut or dropped.
std::vector<std::string> WishFileLines(std::string_view file);
// The entries, in the order of the file; every line is in one of them.
std::vector<WishEntry> ParseWishFile(std::string_view file);

// The text as UTF-8, each line ended by LF; every byte, control bytes
// included, is its CP437 glyph, so nothing in it acts on a terminal.
std::string WishFileText(std::string_view file);
// The entries as a JSON array of {"name", "date", "lines"} (name and date
// null for lines before the first header), in UTF-8, ending with LF.
// Control bytes are escaped as the control characters they are.
std::string WishEntriesJson(const std::vector<WishEntry>& entries);

}  // namespace pc
