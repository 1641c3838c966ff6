// Text files shown line by line on both channels. A line ends at CR LF, at
// CR or at a lone LF, so a screen saved with Linux line ends looks as its
// author drew it; every line is written with DoorWriteLn. Lines are not
// interpreted: escape sequences in them reach the local ANSI interpreter and
// the caller unchanged, so an ANSI screen shows in its colours on both sides.
// A paged display stops every so many lines with a prompt: Stop, Nonstop or
// Enter for one more page.
#include "door/io/file_display.h"

#include "door/io/input.h"
#include "door/io/output.h"
#include "pc/pc.h"

namespace {

constexpr char CarriageReturn = 13;
constexpr const char* StopPrompt = "<S>top, <N>onstop, <ENTER> to continue";
constexpr int StopPromptLength = 38;

enum class StopAnswer { Stop, Nonstop, Continue };

// The prompt in white on black; the colour in force before it comes back
// for the erase and for the lines that follow.
StopAnswer MakeStop() {
  const int16_t foreground = CurrentForeground();
  const int16_t background = CurrentBackground();
  DoorColor(15, 0);
  DoorWrite(StopPrompt);
  DoorColor(foreground, background);
  char key;
  do {
    key = UpCase(DoorReadKey());
  } while (key != 'S' && key != 'N' && key != CarriageReturn);
  if (key == 'S') return StopAnswer::Stop;
  // BS, blank, BS for each character: the cursor ends where the prompt
  // began, and the next line is written there.
  for (int i = 0; i < StopPromptLength; ++i) DoorWrite("\b \b");
  return key == 'N' ? StopAnswer::Nonstop : StopAnswer::Continue;
}

// Shows the file, stopping after every `pageLines` lines unless nonstop.
// An open that fails shows nothing; a read error or a failed close is fatal.
void ShowTextFile(const ShortString& name, int16_t pageLines, bool nonstop) {
  DosFile file;
  AssignFile(file, ToCString(name).text);
  if (ResetText(file) != 0) return;
  file.lineFeedEndsLine = true;
  uint16_t lineCounter = 0;
  do {
    char line[256];
    const int length = ReadTextLine(file, line, 255);
    IoCheck(TextIoResult(file));
    DoorWriteLn(Str(line, length));
    ++lineCounter;
    if (pageLines != 0 && lineCounter >= pageLines && !nonstop) {
      lineCounter = 0;
      const StopAnswer answer = MakeStop();
      if (answer == StopAnswer::Stop) break;
      if (answer == StopAnswer::Nonstop) nonstop = true;
    }
  } while (!file.endOfText);
  IoCheck(CloseFile(file));
}

}  // namespace

void DisplayFile(const ShortString& name, bool pause) { ShowTextFile(name, pause ? 24 : 0, false); }

void DisplayFilePaged(const ShortString& name, int16_t lines) {
  if (lines < 0) return;
  ShowTextFile(name, lines, lines == 0);
}
