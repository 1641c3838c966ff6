// The wish lists: "wish.1" in the current directory, only ever appended to.
// Each entry is a header line with the caller's name and the date, the
// lines the caller typed, and an empty line when the caller ended the entry
// with Enter on an empty line. Every line is appended with its own open,
// write and close, so the file is complete between keys; the write is a
// single one on a file opened for appending, so nodes sharing the file never
// tear each other's lines.
#include "app/wish_list.h"

#include "app/main_menu.h"
#include "door/caller_info.h"
#include "door/io/file_display.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/sysop/node_status.h"
#include "pc/pc.h"

DosFile WishFile;

namespace {

constexpr const char* WishFileName = "wish.1";
constexpr int16_t WishLineLength = 70;
constexpr int16_t WishLines = 10;

// The text without its control characters (bytes 0 to 31 and 127), the
// rule the typed lines follow: nothing stored in wish.1 can act on the
// terminal of a caller who reads it.
ShortString PrintableText(const ShortString& text) {
  ShortString printable = Str("");
  for (int i = 0; i < text.length; ++i) {
    const uint8_t c = static_cast<uint8_t>(text.text[i]);
    if (c >= 32 && c != 127) AppendChar(printable, text.text[i]);
  }
  return printable;
}

// Appends one line with its CR LF; any failure ends the program.
void AppendWishLine(const ShortString& line) {
  IoCheck(AppendText(WishFile));
  IoCheck(WriteTextLine(WishFile, line.text, line.length));
  IoCheck(CloseFile(WishFile));
}

}  // namespace

ShortString TwoDigits(uint16_t n) {
  ShortString digits = StrInt(n);
  if (digits.length >= 2) return digits;
  ShortString s = Str("0");
  Append(s, digits);
  return s;
}

bool WishFileExists() { return FileCanOpenReadWrite(WishFileName); }

void AddWishList() {
  const bool exists = WishFileExists();
  uint16_t year, month, day, dayOfWeek;
  GetDate(year, month, day, dayOfWeek);
  if (exists) {
    IoCheck(AppendText(WishFile));
  } else {
    // Created only while it is still absent: a file that another node has
    // made since the test is appended to, never cut back to nothing.
    int error = CreateNewText(WishFile);
    if (error == DosFileExists) error = AppendText(WishFile);
    IoCheck(error);
  }
  // The name as the drop file gave it may carry anything; the screens and
  // the status line show it unchanged, the file gets it printable.
  ShortString header = PrintableText(CallerInfo.UserName);
  Append(header, " Reqested the Following on: ");
  Append(header, TwoDigits(month));
  Append(header, "/");
  Append(header, TwoDigits(day));
  Append(header, "/");
  Append(header, StrInt(year));
  IoCheck(WriteTextLine(WishFile, header.text, header.length));
  IoCheck(CloseFile(WishFile));
  WishEditor();
}

void WishEditor() {
  SetNodeActivity("editor");
  DoorClearScreen();
  DoorColor(11, 0);
  DoorWriteLn("Quillory Full Screen Editor v1.2");
  DoorWriteLn("Hit Enter on a blank line to save your entry!");
  DoorWriteLn("You have 10 lines, 70 characters each to type on.");
  DoorWriteLn(" ");
  DoorColor(3, 0);
  DoorWriteLn("Enter either Filename(s), or Descritpions of File(s); Your Choice.");
  DoorColor(14, 0);
  DoorWriteLn("|--------1---------2---------3---------4---------5---------6---------|");
  DoorColor(13, 0);
  for (int16_t lineNumber = 1;; ++lineNumber) {
    ShortString line;
    // Control characters would be stored and replayed to every later
    // reader (Ctrl-Z ends the text, LF forges lines, ESC drives terminals).
    DoorReadPrintableLine(line, WishLineLength);
    AppendWishLine(line);
    if (line.length == 0) return;
    if (lineNumber == WishLines) return;
  }
}

void ViewWishLists() {
  if (WishFileExists()) {
    DoorClearScreen();
    DoorColor(2, 0);
    DisplayFilePaged(Str(WishFileName), 22);
  } else {
    DoorColor(12, 0);
    DoorClearScreen();
    DoorWriteLn("No Wishes Have Been Entered Yet!");
  }
  ContinuePrompt();
}
