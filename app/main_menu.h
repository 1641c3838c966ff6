// The wish list door's main program: start-up display, logo, main menu,
// information screen and goodbye lines.
#pragma once

extern char MenuChoice;

void ShowStartupCheck();
void ShowInfoScreen();
void ShowGoodbye();
void MainMenuPass();
