// The wish lists: "wish.1" in the current directory, only ever appended to.
// Each entry is a header line with the caller's name and the date, the
// lines the caller typed, and an empty line when the caller ended the entry
// with Enter on an empty line.
//
// An entry lands in the file whole: its header and its lines are gathered
// as they are entered and appended together, in one write on a file opened
// for appending, when the entry is complete. Nodes that share the file then
// never mix their entries, however their callers' typing interleaves. When
// the program ends in the middle of an entry (carrier loss, idle, time, the
// sysop's F9, Ctrl-Break, a signal), an exit procedure appends what was
// entered so far: the header and the whole lines, without the closing
// empty line.
#include "app/wish_list.h"

#include "app/continue_prompt.h"
#include "door/caller_info.h"
#include "door/io/file_display.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/startup/door_start.h"
#include "door/sysop/node_status.h"
#include "pc/pc.h"

// wish.1 is read and written through the record start-up reads its files
// through: start-up has closed them all before the menu, and a DOS PC's
// 64 KB program has no room to spare for a record each.
DosFile& WishFile = StartupFile;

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

// The header (at most 255 characters) and ten lines of 70, each with its
// CR LF.
constexpr uint16_t WishEntryCapacity = 257 + WishLines * (WishLineLength + 2);

// The entry under way: the lines entered so far, each with its CR LF.
struct WishEntryRecord {
  bool open;  // begun and not yet appended to the file
  uint16_t length;
  char text[WishEntryCapacity];
};
WishEntryRecord WishEntry;

ExitProcedure PreviousWishExit = nullptr;

void AddEntryLine(const ShortString& line) {
  const uint16_t room = static_cast<uint16_t>(WishEntryCapacity - WishEntry.length);
  if (line.length + 2 > room) return;  // cannot happen: the capacity holds the longest entry
  for (int i = 0; i < line.length; ++i) WishEntry.text[WishEntry.length++] = line.text[i];
  WishEntry.text[WishEntry.length++] = '\r';
  WishEntry.text[WishEntry.length++] = '\n';
}

// Opens wish.1 for appending, creating it when it is absent: a file that
// another node has made meanwhile is appended to, never cut back to
// nothing. Returns the DOS error code.
int OpenWishFile() {
  int error = AppendText(WishFile);
  if (error == DosFileNotFound) {
    error = CreateNewText(WishFile);
    if (error == DosFileExists) error = AppendText(WishFile);
  }
  return error;
}

// Appends the entry in one write. A failure ends the program as a fatal
// I/O error; the entry then counts as done, so that the end does not try
// it again, and the file holds whole lines only (a write cut short is
// taken back).
void StoreWishEntry() {
  int error = OpenWishFile();
  if (error == 0) error = WriteText(WishFile, WishEntry.text, WishEntry.length);
  WishEntry.open = false;
  IoCheck(error);
  IoCheck(CloseFile(WishFile));
}

// In the exit chain while an entry is under way: what was entered is kept.
void KeepWishEntry() {
  ExitProc = PreviousWishExit;
  if (WishEntry.open) StoreWishEntry();
}

// The entry is complete: stored, and only then out of the exit chain, so
// that an end that comes while it is being stored (a signal during the
// wait for another node's write) still stores it.
void EndWishEntry() {
  if (WishEntry.open) StoreWishEntry();
  if (ExitProc == KeepWishEntry) ExitProc = PreviousWishExit;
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
  uint16_t year, month, day, dayOfWeek;
  GetDate(year, month, day, dayOfWeek);
  // The file is made (or opened) now, so that a file that cannot be
  // written ends the door before the caller types anything.
  IoCheck(OpenWishFile());
  IoCheck(CloseFile(WishFile));
  // The name as the drop file gave it may carry anything; the screens and
  // the status line show it unchanged, the file gets it printable.
  ShortString header = PrintableText(CallerInfo.UserName);
  Append(header, " Reqested the Following on: ");
  Append(header, TwoDigits(month));
  Append(header, "/");
  Append(header, TwoDigits(day));
  Append(header, "/");
  Append(header, StrInt(year));
  WishEntry.length = 0;
  AddEntryLine(header);
  WishEntry.open = true;
  PreviousWishExit = ExitProc;
  ExitProc = KeepWishEntry;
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
    AddEntryLine(line);
    if (line.length == 0) break;
    if (lineNumber == WishLines) break;
  }
  EndWishEntry();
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
