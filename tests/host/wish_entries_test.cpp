// The entries of wish.1 and the sysop's two forms of it: every way an
// entry ends, the line ends a file may have, the Ctrl-Z that ends the
// text, names that hold the header's own words, lines before the first
// header, and the CP437 bytes as UTF-8 (control bytes as glyphs in the
// text, escaped in JSON).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/linux/wish_entries.h"

namespace {

using pc::ParseWishFile;
using pc::WishEntry;

// The fixed words between name and date in a header line, blanks at both ends included. A line
// that begins with them is still a header, with an empty name.
const std::string kOn = " Reqested the Following on: ";

struct EntryCase {
  const char* name;
  std::string file;
  // Each entry: name ("\x01" for none), date, lines.
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> entries;
};

// Marks an entry without a header. An empty string cannot do this, because the EmptyName case
// expects a name that is present but empty.
const std::string kNone = "\x01";

// Dates go in as month/day/year and come out as year-month-day: 03/07/1995 becomes 1995-03-07.
// Under a header one closing empty line is dropped, so "", "edited", "", "" gives three lines; the
// lines before the first header keep theirs.
const EntryCase kEntryCases[] = {
    {"Empty", "", {}},
    {"EnterAtOnce", "TEST USER" + kOn + "03/07/1995\r\n\r\n", {{"TEST USER", "1995-03-07", {}}}},
    {"OneLine", "TEST USER" + kOn + "03/07/1995\r\nabc\r\n\r\n", {{"TEST USER", "1995-03-07", {"abc"}}}},
    {"TenLinesAndTheNextHeaderDirectly",
     "A" + kOn + "01/05/2001\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\nB" + kOn + "01/06/2001\r\n\r\n",
     {{"A", "2001-01-05", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}, {"B", "2001-01-06", {}}}},
    {"CutShortByCarrierLoss", "A" + kOn + "03/07/1995\r\nhalf\r\nB" + kOn + "03/08/1995\r\nx\r\n\r\n",
     {{"A", "1995-03-07", {"half"}}, {"B", "1995-03-08", {"x"}}}},
    {"EmptyName", kOn + "03/07/1995\r\nabc\r\n\r\n", {{"", "1995-03-07", {"abc"}}}},
    {"NameHoldingTheWords", "X" + kOn + "Y" + kOn + "12/31/1999\r\n\r\n", {{"X" + kOn + "Y", "1999-12-31", {}}}},
    {"NotADateIsALine", "A" + kOn + "03/07/1995\r\nB" + kOn + "soon\r\n\r\n",
     {{"A", "1995-03-07", {"B" + kOn + "soon"}}}},
    {"LinesBeforeTheFirstHeader", "my notes\r\n\r\nA" + kOn + "03/07/1995\r\nx\r\n",
     {{kNone, "", {"my notes", ""}}, {"A", "1995-03-07", {"x"}}}},
    {"LinuxAndOldMacLineEnds", "A" + kOn + "03/07/1995\nlf\rcr\r\n\n", {{"A", "1995-03-07", {"lf", "cr"}}}},
    {"NoLineEndAtTheEnd", "A" + kOn + "03/07/1995\r\nlast", {{"A", "1995-03-07", {"last"}}}},
    {"CtrlZEndsTheText", "A" + kOn + "03/07/1995\r\nx\r\n\x1A" "B" + kOn + "03/08/1995\r\n",
     {{"A", "1995-03-07", {"x"}}}},
    {"EmptyLinesInsideKept", "A" + kOn + "03/07/1995\r\n\r\nedited\r\n\r\n\r\n",
     {{"A", "1995-03-07", {"", "edited", ""}}}},
};

TEST(WishEntries, EntriesOfTheFile) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    const std::vector<WishEntry> entries = ParseWishFile(c.file);
    // An assertion, not an expectation: the loop below indexes the expected entries with the
    // parsed count.
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& [name, date, lines] = c.entries[i];
      // The date is not compared for an entry without a header, as it has none to take it from.
      if (name == kNone) {
        EXPECT_FALSE(entries[i].name.has_value());
      } else {
        ASSERT_TRUE(entries[i].name.has_value());
        EXPECT_EQ(*entries[i].name, name);
        EXPECT_EQ(entries[i].date, date);
      }
      EXPECT_EQ(entries[i].lines, lines);
    }
  }
}

TEST(WishEntries, TextIsUtf8WithLfAndEveryByteAGlyph) {
  // Byte 9A is U+00DC and 82 is U+00E9; tab, ESC and DEL turn into the glyphs U+25CB, U+2190 and
  // U+2302. Ctrl-Z and the junk behind it are cut off.
  const std::string file = "J\x9ARGEN" + kOn + "03/07/1995\r\ncaf\x82\t\x1B[2J\x7F\r\n\r\n\x1A junk";
  EXPECT_EQ(pc::WishFileText(file),
            "J\u00DCRGEN Reqested the Following on: 03/07/1995\ncaf\u00E9\u25CB\u2190[2J\u2302\n\n");
  EXPECT_EQ(pc::WishFileText(""), "");
  // CR alone and LF alone both end a line, and a last line without an end gets one.
  EXPECT_EQ(pc::WishFileText("a\rb\nc"), "a\nb\nc\n");
}

TEST(WishEntries, JsonEscapesQuotesBackslashesAndControls) {
  // The length must be given: the fourth byte is zero, and a string built from the bare literal
  // would stop there.
  const std::string controls("\t\x1B\x7F\x00\xE1", 5);
  const std::string file = "my \"notes\"\r\nA\\B" + kOn + "03/07/1995\r\n" + controls + "\r\n\r\n";
  // Lines before a header give null for name and date, not empty strings. Controls and DEL are
  // escaped as four hex digits, while byte E1 goes out as plain UTF-8.
  EXPECT_EQ(pc::WishEntriesJson(ParseWishFile(file)),
            "[\n"
            "  {\"name\": null, \"date\": null, \"lines\": [\"my \\\"notes\\\"\"]},\n"
            "  {\"name\": \"A\\\\B\", \"date\": \"1995-03-07\", \"lines\": [\"\\u0009\\u001b\\u007f\\u0000\u00DF\"]}\n"
            "]\n");
  EXPECT_EQ(pc::WishEntriesJson({}), "[]\n");
}

}  // namespace
