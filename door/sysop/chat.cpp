// F10: the sysop talks to the caller by keyboard. A caller whose terminal
// takes ANSI commands gets the split screen (sysop above, caller below, each
// half with its own word wrap and scroll); any other caller gets line mode,
// one running text for both sides. ESC from the sysop ends the chat and the
// screen of before is rebuilt on both channels.
#include "door/sysop/chat.h"

#include "door/caller_info.h"
#include "door/io/input.h"
#include "door/io/output.h"
#include "door/serial/uart.h"
#include "door/short_string.h"
#include "door/sysop/node_status.h"
#include "door/sysop/screen_copy.h"
#include "door/sysop/status_line.h"
#include "door/time_of_day.h"
#include "pc/pc.h"

bool ChatActive = false;
uint8_t ChatScreenBuffer[4000];
uint8_t ChatRowBuffer[640];

namespace {

constexpr char Escape = 27;
constexpr char Backspace = 8;
constexpr char Delete = 127;  // what many terminals send for Backspace
constexpr char CarriageReturn = 13;
constexpr char FormFeed = 12;
constexpr char Blank = ' ';

constexpr int16_t SysopColour = 15;
constexpr int16_t CallerColour = 11;
constexpr int16_t DividerColour = 14;
constexpr int16_t TitleColour = 10;
constexpr int16_t LineModeColour = 13;

constexpr int16_t DividerRow = 11;
constexpr int16_t SysopTopRow = 1;
constexpr int16_t CallerTopRow = 12;
constexpr int16_t CallerEndRow = 22;     // the caller's half ends above it
constexpr int16_t SysopGoOnRow = 5;      // after a scroll of the sysop's half
constexpr int16_t CallerGoOnRow = 16;    // after a scroll of the caller's half

constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BiosTickCounter = 0x006C;
constexpr int16_t TicksPerSecond = 18;
// The longest the probe's reply is read after its first character.
constexpr int16_t ReplyDiscardSeconds = 2;

enum class ChatSide : uint8_t { None, Sysop, Caller };

// What one chat keeps from its start to its end.
struct ChatRecord {
  int16_t StartColumn, StartRow;
  int16_t StartForeground, StartBackground;
  int32_t ReferenceTime;
  int16_t SysopColumn, SysopRow;
  int16_t CallerColumn, CallerRow;
  ChatSide LastSide;
};

ChatRecord Chat;

const char* const EraseGroup = "\b \b";

void EraseLeft(int count) {
  for (int i = 0; i < count; ++i) DoorWrite(EraseGroup);
}

// Split screen: the side's row advances; a half that is full scrolls its
// last four rows to its top and typing goes on below them.
void ChatNewLine(int16_t& column, int16_t& row, int16_t sideColour) {
  ++row;
  column = 1;
  if (sideColour == SysopColour && row == DividerRow) {
    ChatScrollRegion(SysopColour);
    row = SysopGoOnRow;
  }
  if (sideColour == CallerColour && row == CallerEndRow) {
    ChatScrollRegion(CallerColour);
    row = CallerGoOnRow;
  }
  DoorGotoXY(column, row);
}

// Split screen: one character for one side.
void ChatHandleChar(char c, int16_t& column, int16_t& row, int16_t sideColour) {
  if (c == CarriageReturn || (c == Blank && column == 79)) {
    ChatNewLine(column, row, sideColour);
    return;
  }
  if (c == Backspace || c == Delete) {
    if (column != 1) {
      DoorWrite(EraseGroup);
      --column;
    }
    return;
  }
  if (column != 80) {
    DoorWrite(StrChar(c));
    ++column;
    return;
  }
  // The row is full: its last word moves to the next row with the key.
  SaveScreen(1, row, 80, row, ChatRowBuffer);
  ShortString line;
  line.length = 79;
  for (int i = 0; i < 79; ++i) line.text[i] = static_cast<char>(ChatRowBuffer[i * 2]);
  ShortString carry;
  ChatWrapWord(line, carry, c);
  ChatNewLine(column, row, sideColour);
  DoorWrite(carry);
  column = static_cast<int16_t>(carry.length + 1);
}

// The side switch: colour and cursor commands only when the other side (or
// nobody yet) wrote last.
void ChatSwitchTo(ChatSide side) {
  if (Chat.LastSide == side) return;
  Chat.LastSide = side;
  if (side == ChatSide::Sysop) {
    DoorColor(SysopColour, 0);
    DoorGotoXY(Chat.SysopColumn, Chat.SysopRow);
  } else {
    DoorColor(CallerColour, 0);
    DoorGotoXY(Chat.CallerColumn, Chat.CallerRow);
  }
}

// A remote caller without carrier ends the door, as a wait for a key does.
void TestChatCarrier() {
  if (RemoteCall() && !ComCarrier()) EndDoor(CallEnd::CarrierLost, CarrierLostText, false);
}

void SplitScreenChat() {
  // The split screen runs with ANSI graphics on, so this is ESC[2J ESC[H: a
  // form feed clears nothing on most of today's terminals.
  DoorClearWindow();
  DoorGotoXY(1, DividerRow);
  DoorColor(DividerColour, 0);
  DoorWrite(StrRepeat(static_cast<char>(205), 80));
  DoorGotoXY(33, DividerRow);
  DoorWrite("[");
  DoorColor(TitleColour, 0);
  DoorWrite(" Chat Mode ");
  DoorColor(DividerColour, 0);
  DoorWrite("]");
  DoorGotoXY(1, SysopTopRow);
  DoorColor(SysopColour, 0);
  Chat.SysopColumn = 1;
  Chat.SysopRow = SysopTopRow;
  Chat.CallerColumn = 1;
  Chat.CallerRow = CallerTopRow;
  Chat.LastSide = ChatSide::None;

  // One character a pass; the sysop is served before the caller. The
  // carrier is watched on every pass.
  for (;;) {
    TestChatCarrier();
    if (LocalKeyWaiting()) {
      const char key = DoorReadKey();
      if (key == 0 || key == FormFeed) continue;
      ChatSwitchTo(ChatSide::Sysop);
      if (key == Escape) return;
      ChatHandleChar(key, Chat.SysopColumn, Chat.SysopRow, SysopColour);
    } else if (RemoteCall() && ComCharReady()) {
      const char c = DoorReadKey();
      if (c == FormFeed) continue;
      ChatSwitchTo(ChatSide::Caller);
      ChatHandleChar(c, Chat.CallerColumn, Chat.CallerRow, CallerColour);
    }
  }
}

// Line mode: a blank, a backspace or the line ends are written as they are
// (a DEL as the backspace it stands for); everything else goes through the
// word wrap of ChatPutChar.
void LineModeWrite(char c) {
  if (c == CarriageReturn) {
    DoorWriteLn("");
    DoorWriteLn("");
  } else if (c == Blank || c == Backspace) {
    DoorWrite(StrChar(c));
  } else if (c == Delete) {
    DoorWrite(StrChar(Backspace));
  } else {
    ChatPutChar(c);
  }
}

void LineModeChat() {
  DoorColor(LineModeColour, 0);
  DoorWriteLn("");
  DoorWriteLn("Chat mode entered..........");
  DoorWriteLn("");
  for (;;) {
    TestChatCarrier();
    if (ElapsedSeconds(Chat.ReferenceTime, SecondsOfDay()) > 60) {
      DrawStatusLine(false);
      Chat.ReferenceTime = SecondsOfDay();
    }
    if (LocalKeyWaiting()) {
      DoorColor(SysopColour, 0);
      const char key = LocalKey();
      if (key == Escape) return;
      if (key != 0) LineModeWrite(key);
    }
    if (RemoteCall() && ComCharReady()) {
      DoorColor(CallerColour, 0);
      LineModeWrite(ComGetChar());
    }
  }
}

}  // namespace

void ChatMode() {
  ChatActive = true;
  const char* activityBefore = NodeActivity;
  SetNodeActivity("chat");
  Chat.ReferenceTime = SecondsOfDay();
  Chat.StartColumn = CursorColumn();
  Chat.StartRow = CursorRow();
  Chat.StartForeground = CurrentForeground();
  Chat.StartBackground = CurrentBackground();
  SaveScreen(1, 1, 80, 25, ChatScreenBuffer);

  // A caller whose terminal answered the probe although the drop file did
  // not claim ANSI gets the split screen: for this chat only its colour and
  // cursor commands are sent, and the setting is given back at the end.
  const bool ansiGraphics = CallerInfo.AnsiGraphics;
  const bool splitScreen = ansiGraphics || DetectAnsi();
  CallerInfo.AnsiGraphics = splitScreen;
  if (splitScreen) {
    SplitScreenChat();
  } else {
    LineModeChat();
  }

  ChatActive = false;
  if (!splitScreen) {
    DoorColor(LineModeColour, 0);
    DoorWriteLn("");
    DoorWriteLn("Chat mode ended..........");
    Delay(1000);
  }
  DoorColor(Chat.StartForeground, Chat.StartBackground);
  DoorClearScreen();
  ResendScreen(ChatScreenBuffer);
  DoorColor(Chat.StartForeground, Chat.StartBackground);
  DoorWrite(" \b");
  DoorGotoXY(Chat.StartColumn, Chat.StartRow);
  CallerInfo.AnsiGraphics = ansiGraphics;
  SetNodeActivity(activityBefore);
}

bool DetectAnsi() {
  if (!RemoteCall()) return true;
  while (ComCarrier() && ComCharReady()) ComGetChar();
  // A cursor-position request; a terminal that prints it instead of
  // answering has the four characters erased again.
  DoorWrite("\x1b[6n\b \b\b \b\b \b\b \b");
  if (ComReadTimed(CallerInfo.BaudRate < 2400 ? 6 : 3) != Escape) return false;
  // The rest of the reply goes until a second passes without a character,
  // or at the latest ReplyDiscardSeconds after the reply began: a caller
  // who keeps sending does not hold the chat (or the sysop) here.
  const uint16_t replyStart = PeekWord(BiosDataSegment, BiosTickCounter);
  while (ComCarrier()) {
    if (ComReadTimed(1) < 0) break;
    const uint16_t ticks = static_cast<uint16_t>(PeekWord(BiosDataSegment, BiosTickCounter) - replyStart);
    if (ticks >= ReplyDiscardSeconds * TicksPerSecond) break;
  }
  return true;
}

int16_t ComReadTimed(int16_t seconds) {
  uint16_t lastTick = PeekWord(BiosDataSegment, BiosTickCounter);
  int32_t budget = static_cast<int32_t>(seconds) * TicksPerSecond;
  for (;;) {
    if (!ComCarrier()) {
      CallLogEnd(CallEnd::CarrierLost);
      Halt(0);
    }
    if (ComCharReady()) return static_cast<uint8_t>(ComGetChar());
    const uint16_t tick = PeekWord(BiosDataSegment, BiosTickCounter);
    if (tick != lastTick) {
      // At every tick the sysop's hot keys are acted on (F9 ends the door);
      // an ordinary key waits for the chat.
      if (HotKeyWaiting()) LocalKey();
      --budget;
      lastTick = tick;
      if (budget <= 0) return -1;
    }
  }
}

void ChatWrapWord(const ShortString& line, ShortString& carry, char key) {
  carry.length = 0;
  if (key == Blank) return;
  int lastBlank = 0;  // 1-based position in the line, 0 for none
  for (int position = line.length; position >= 1; --position) {
    if (line.text[position - 1] == Blank) {
      lastBlank = position;
      break;
    }
  }
  if (lastBlank == 0) {
    DoorWriteLn("");
    carry = StrChar(key);
    return;
  }
  EraseLeft(line.length - lastBlank + 1);
  carry = SubStr(line, lastBlank, line.length - lastBlank);
  AppendChar(carry, key);
}

void ChatScrollRegion(int16_t sideColour) {
  int16_t topRow;
  if (sideColour == SysopColour) {
    SaveScreen(1, 7, 80, 10, ChatRowBuffer);
    topRow = SysopTopRow;
  } else {
    SaveScreen(1, 18, 80, 21, ChatRowBuffer);
    topRow = CallerTopRow;
  }
  DoorGotoXY(1, topRow);
  for (int i = 0; i < 10; ++i) DoorWriteLn("\x1b[K");
  DoorGotoXY(1, topRow);
  DoorColor(sideColour, 0);
  // The characters of the four rows, without their attributes.
  for (int savedRow = 0; savedRow < 4; ++savedRow) {
    ShortString text;
    text.length = 80;
    for (int column = 0; column < 80; ++column) {
      text.text[column] = static_cast<char>(ChatRowBuffer[savedRow * 160 + column * 2]);
    }
    DoorWrite(text);
  }
}

void ChatPutChar(char c) {
  if (CursorColumn() != 80) {
    DoorWrite(StrChar(c));
    return;
  }
  uint8_t copy[158];
  const int16_t row = CursorRow();
  SaveScreen(1, row, 79, row, copy);
  int16_t blankColumn = 0;  // a blank in column 1 does not count
  for (int16_t column = 79; column >= 2; --column) {
    if (copy[(column - 1) * 2] == static_cast<uint8_t>(Blank)) {
      blankColumn = column;
      break;
    }
  }
  if (blankColumn == 0) {
    DoorWrite(StrChar(c));
    return;
  }
  EraseLeft(79 - blankColumn);
  // The blank ends the erased row. With the blank in column 79 the cursor
  // already stands at column 80, where a blank would wrap and leave an empty
  // row: the line end alone follows.
  DoorWriteLn(blankColumn == 79 ? "" : " ");
  for (int16_t column = static_cast<int16_t>(blankColumn + 1); column <= 79; ++column) {
    DoorWrite(StrChar(static_cast<char>(copy[(column - 1) * 2])));
  }
  DoorWrite(StrChar(c));
}
