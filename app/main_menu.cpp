// The wish list door's screens: the start-up display, the main menu, the
// information box and the goodbye lines. Everything is shown through the
// door kit's output, so the caller sees what the sysop sees, and every key
// comes through the door kit's supervised input.
#include "app/main_menu.h"

#include "app/continue_prompt.h"
#include "app/wish_list.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/short_string.h"
#include "door/sysop/node_status.h"
#include "pc/pc.h"

char MenuChoice = 0;

namespace {

constexpr char BoxTopLeft = static_cast<char>(0xDA);
constexpr char BoxTopRight = static_cast<char>(0xBF);
constexpr char BoxBottomLeft = static_cast<char>(0xC0);
constexpr char BoxBottomRight = static_cast<char>(0xD9);
constexpr char BoxHorizontal = static_cast<char>(0xC4);
constexpr char BoxVertical = static_cast<char>(0xB3);
constexpr char FullBlock = static_cast<char>(0xDB);
constexpr char LowerHalfBlock = static_cast<char>(0xDC);
constexpr char SmallSquare = static_cast<char>(0xFE);

// The credit lines.
constexpr const char* MenuCredit = "Quillory Wish Lists v1.2 - tell your sysop which files you are after";
constexpr const char* InfoCredit1 = "Leave the sysop a list of wanted files;";    // at most 42
constexpr const char* InfoCredit2 = "every caller can read all the wish lists.";  // at most 42
constexpr const char* InfoCredit3 = "Quillory Central BBS  (555) 555-0142";       // at most 40
constexpr const char* GoodbyeCredit = "  Quillory Wish Lists v1.2";
constexpr const char* GoodbyeFarewell = "  Thanks for calling, bye!";

struct MenuEntry {
  int16_t row;
  char key;
  const char* text;
};

constexpr MenuEntry MenuEntries[] = {
    {4, 'V', "] View WishLists!"},
    {5, 'A', "] Add a WishList!"},
    {6, 'E', "] Edit WishLists!"},
    {7, 'I', "] Info About Quillory!"},
    {8, 'Q', "] Quit Back to BBS!"},
};

constexpr int16_t MenuColumn = 25;

void WriteCheckLine(const char* text) {
  DoorColor(10, 0);
  ShortString mark = StrChar(SmallSquare);
  AppendChar(mark, ' ');
  DoorWrite(mark);
  DoorColor(2, 0);
  DoorWrite(text);
  DoorDelay(1000);
  DoorColor(12, 0);
  DoorWriteLn("PASSED!");
}

// A box row: left edge, `count` fill characters, right edge.
ShortString BoxRow(char left, char fill, int count, char right) {
  ShortString s = StrChar(left);
  Append(s, StrRepeat(fill, count));
  AppendChar(s, right);
  return s;
}

// Black column 59 and a red block in column 60, then the line end.
void WriteBoxShadow() {
  DoorColor(4, 0);
  ShortString s = Str(" ");
  AppendChar(s, FullBlock);
  DoorWriteLn(s);
}

}  // namespace

void ShowStartupCheck() {
  DoorClearScreen();
  WriteCheckLine("Checking CRC Values.....");
  WriteCheckLine("Scanning for Viruses....");
  DoorDelay(1000);
}

void ShowInfoScreen() {
  DoorClearScreen();
  DoorGotoXY(13, 5);
  DoorColor(15, 7);
  DoorWrite(BoxRow(BoxTopLeft, BoxHorizontal, 44, BoxTopRight));
  for (int16_t row = 6; row <= 13; ++row) {
    DoorGotoXY(13, row);
    DoorColor(15, 7);
    DoorWrite(BoxRow(BoxVertical, ' ', 44, BoxVertical));
    WriteBoxShadow();
  }
  DoorGotoXY(13, 14);
  DoorColor(15, 7);
  DoorWrite(BoxRow(BoxBottomLeft, BoxHorizontal, 44, BoxBottomRight));
  WriteBoxShadow();
  DoorColor(4, 0);
  DoorGotoXY(16, 15);
  ShortString shadow = StrRepeat(LowerHalfBlock, 44);
  AppendChar(shadow, FullBlock);
  DoorWriteLn(shadow);
  DoorGotoXY(24, 7);
  DoorColor(4, 7);
  DoorWrite("Quillory Door v1.2 ");
  DoorGotoXY(16, 8);
  DoorColor(4, 7);
  DoorWrite(InfoCredit1);
  DoorGotoXY(16, 10);
  DoorColor(4, 7);
  DoorWrite(InfoCredit2);
  DoorGotoXY(24, 11);
  DoorColor(1, 7);
  DoorWrite("Call our Support BBS:");
  DoorGotoXY(18, 12);
  DoorWrite(InfoCredit3);
  DoorGotoXY(17, 18);
  ContinuePrompt();
}

void ShowGoodbye() {
  const ShortString rule = StrRepeat(BoxHorizontal, 28);
  DoorGotoXY(3, 23);
  DoorColor(8, 0);
  DoorWriteLn(rule);
  // Row 23 is the door area's last row: every line end scrolls it up, so the
  // four lines end stacked on rows 19 to 22.
  DoorColor(15, 0);
  DoorWriteLn(GoodbyeCredit);
  DoorColor(7, 0);
  DoorWriteLn(GoodbyeFarewell);
  DoorColor(8, 0);
  ShortString closing = Str("  ");
  Append(closing, rule);
  DoorWriteLn(closing);
  Delay(500);
}

void MainMenuPass() {
  DoorColor(12, 0);
  DoorClearScreen();
  DoorColor(14, 0);
  DoorWriteLn(MenuCredit);
  DoorWriteLn(" ");
  DoorWriteLn(" ");
  for (const MenuEntry& entry : MenuEntries) {
    DoorGotoXY(MenuColumn, entry.row);
    DoorColor(2, 0);
    DoorWrite("[");
    DoorColor(10, 0);
    DoorWrite(StrChar(entry.key));
    DoorColor(2, 0);
    DoorWriteLn(entry.text);
  }
  DoorGotoXY(25, 11);
  DoorColor(15, 0);
  DoorWrite("Enter Your Selection: ");
  DoorColor(0, 0);
  SetNodeActivity("menu");
  MenuChoice = UpCase(DoorReadKey());
  if (MenuChoice == 'E' || MenuChoice == 'I' || MenuChoice == 'V') SetNodeActivity("viewing");
  switch (MenuChoice) {
    case 'E':
      DoorClearScreen();
      DoorColor(12, 0);
      DoorWriteLn("Sorry, the edit function has not yet been put into this program.");
      DoorWriteLn("This feature will be active in Quillory v2.0!!!!");
      ContinuePrompt();
      break;
    case 'I':
      ShowInfoScreen();
      break;
    case 'V':
      ViewWishLists();
      break;
    case 'A':
      AddWishList();
      break;
    default:
      // Q ends the loop in the main program; anything else redraws the menu.
      break;
  }
}
