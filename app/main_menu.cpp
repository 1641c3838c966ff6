// STUB: placeholder until this module is written.
#include "app/main_menu.h"
#include "pc/pc.h"

char MenuChoice{};
void ShowStartupCheck() {}
void ContinuePrompt() {}
void ShowInfoScreen() {}
void ShowGoodbye() {}
void MainMenuPass() {}
