// What the door tells the PC of this node, for the sysop's list of running
// doors: the node number, the caller, the minutes on and left, and what the
// door is doing.
#pragma once

// "starting" until the application says otherwise: "menu", "editor",
// "viewing", "chat".
extern const char* NodeActivity;

// Sets what the door is doing and tells it.
void SetNodeActivity(const char* doing);
// Tells the node's state as it is now (every status line draw does).
void TellNodeStatus();
