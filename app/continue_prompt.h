// The continue prompt under the information box, the edit notice and the
// wish list viewer's last page.
#pragma once

// "-=*> Hit Space To Continue <*=-", then a supervised wait for any key,
// which stays waiting for the main menu's read.
void ContinuePrompt();
