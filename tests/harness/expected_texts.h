// The door's own texts and the bytes a caller receives for them, as the
// black-box tests expect them: one place for every text that several tests
// wait for or compare.
#pragma once

#include <string>

namespace harness::texts {

// A clear as an ANSI caller receives it: ESC[2J, then ESC[H, which homes
// the cursor on the terminals that do not do so on ESC[2J.
inline const std::string kClearBytes = "\x1b[2J\x1b[H";

// The menu prompt, drawn at column 25 of row 11.
inline const std::string kSelection = "Enter Your Selection: ";
// The menu prompt as an ANSI caller receives it: the cursor to (25, 11),
// bright white, the prompt, then black on black for the unechoed key.
inline const std::string kSelectionBytes = "\x1b[11;25H\x1b[0;1;37;40m" + kSelection + "\x1b[0;30;40m";

// The name prompt of a local log-on.
inline const std::string kNamePrompt = "\xFE Please enter your name: ";

// The editor's ruler line above the caller's lines.
inline const std::string kRuler = "|--------1---------2---------3---------4---------5---------6---------|";

// The continue prompt after E, I and V: its text, and its bytes for an
// ANSI caller (yellow marks around the red text).
inline const std::string kContinueText = "Hit Space To Continue ";
// The whole continue prompt as a screen shows it.
inline const std::string kContinueLine = "-=*> " + kContinueText + "<*=-";
inline const std::string kContinueBytes =
    "\x1b[0;1;33;40m-=*> \x1b[0;31;40m" + kContinueText + "\x1b[0;1;33;40m<*=-";
// The stop prompt of V after a full window of lines.
inline const std::string kStopPrompt = "<S>top, <N>onstop, <ENTER> to continue";

// V with no wish list file, in red on the cleared screen.
inline const std::string kNoWishes = "No Wishes Have Been Entered Yet!";
// The goodbye's farewell line after Q.
inline const std::string kGoodbye = "Thanks for calling, bye!";

// The chat's title in the split screen's divider, and line mode's opening.
inline const std::string kChatTitle = "[ Chat Mode ]";
inline const std::string kChatEntered = "Chat mode entered..........";

// The messages of the ends of a wait.
inline const std::string kCarrierText = "Loss of Carrier Detected!  Returning to BBS!";
inline const std::string kIdleText = "Keyboard input time has expired!";
inline const std::string kTimeText = "Sorry, your time has expired!";

}  // namespace harness::texts
