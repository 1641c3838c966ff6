// The wish list door's main program: start the door kit, name the door on
// the status line, the start-up display and the logo, the main menu until
// the caller quits, the goodbye lines, and back to the BBS.
#include "app/main_menu.h"
#include "app/wish_list.h"
#include "door/caller_info.h"
#include "door/io/file_display.h"
#include "door/io/input.h"
#include "door/startup/door_start.h"
#include "pc/pc.h"

void ProgramMain() {
  DoorStart();
  CallerInfo.DoorTitle = Str("Quillory Wish Lists v1.2");
  AssignFile(WishFile, "wish.1");
  ShowStartupCheck();
  DisplayFile(Str("logo.scr"), false);
  // Keys typed meanwhile stay waiting for the first menu choice.
  DoorDelay(4000);
  while (MenuChoice != 'Q') MainMenuPass();
  ShowGoodbye();
  CallLogEnd(CallEnd::Quit);
  Halt(0);
}
