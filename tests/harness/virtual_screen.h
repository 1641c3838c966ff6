// An emulated 80 x 25 terminal screen (libvterm) that a black-box test reads
// as the door's own terms: cells of a CP437 character byte and a PC
// attribute byte (foreground 0-15, background 0-7, blink in bit 7).
//
// Two kinds:
// - the sysop's screen: fed with the UTF-8 that the door draws on its
//   controlling terminal, as an xterm-style terminal shows it;
// - the caller's screen: fed with the raw CP437 bytes the caller receives,
//   converted to UTF-8 first, and behaving like the ANSI terminals BBS
//   callers use: ESC[2J clears and also homes the cursor, and writing
//   column 80 wraps to the next row at once (no pending wrap);
// - the plain caller's screen: the same CP437 bytes on libvterm as it is,
//   like the xterm-family terminals, PuTTY and telnet clients of today:
//   ESC[2J does not move the cursor, a form feed is a line feed, and a
//   character in column 80 wraps only when the next one comes.
#pragma once

#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace harness {

enum class ScreenKind { kSysop, kCaller, kPlainCaller };

class VirtualScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  explicit VirtualScreen(ScreenKind kind, int columns = kColumns, int rows = kRows);
  ~VirtualScreen();
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  // Feeds terminal output: UTF-8 for the sysop's screen, CP437 bytes for
  // the caller's.
  void Feed(const std::string& bytes);

  // Cells, 1-based column and row.
  uint8_t Char(int column, int row) const;
  uint8_t Attribute(int column, int row) const;
  // `length` characters from (column, row) as CP437 bytes (within the row).
  std::string Text(int column, int row, int length) const;
  // A whole row of 80 characters, and the same with trailing blanks cut.
  std::string Row(int row) const;
  std::string TrimmedRow(int row) const;
  // True when the row holds `text` starting at `column`.
  bool Shows(int column, int row, const std::string& text) const;
  // True when some row holds `text` anywhere.
  bool Contains(const std::string& text) const;
  // Every cell of the row blank (any attribute).
  bool RowBlank(int row) const;

  // The terminal's size; Resize changes it as a terminal window resized.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  void Resize(int columns, int rows);

  // 1-based cursor column and row.
  int CursorColumn() const;
  int CursorRow() const;

  // Everything on the screen, row per line with trailing blanks cut, for
  // failure messages.
  std::string Dump() const;
  // The attributes of a row as hexadecimal pairs, for failure messages.
  std::string AttributeDump(int row) const;

  // Bytes the emulated terminal answers with (to queries); the owner sends
  // them back to the program when it wants a terminal that answers.
  std::string TakeAnswers();

 private:
  void FeedCaller(const std::string& bytes);
  void Write(const std::string& utf8);
  static void OnOutput(const char* s, size_t len, void* user);

  ScreenKind kind_;
  int columns_;
  int rows_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
  std::string answers_;
  std::string utf8Carry_;  // a UTF-8 sequence cut at the end of the last feed
  // The caller stream's own little parser: plain text, ESC, CSI.
  int parseState_ = 0;
  std::string sequence_;
};

}  // namespace harness
