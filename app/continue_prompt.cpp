#include "app/continue_prompt.h"

#include "door/io/input.h"
#include "door/io/output.h"

void ContinuePrompt() {
  DoorColor(14, 0);
  DoorWrite("-=*> ");
  DoorColor(4, 0);
  DoorWrite("Hit Space To Continue ");
  DoorColor(14, 0);
  DoorWrite("<*=-");
  // The key stays waiting for the main menu's read. The wait is supervised
  // like every other wait, so a caller who hangs up or walks away here does
  // not hold the node.
  DoorAwaitKey();
}
