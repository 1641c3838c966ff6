// The command line as the door counts it. "/D:PATH" (the D in any case)
// after the configuration file names the drop file's place, a directory or
// the drop file itself: no command line
// of the door ever carried it, so every existing one keeps its meaning, and
// the arguments around it keep theirs as if it were not there.
#include "door/startup/command_line.h"

#include "pc/pc.h"

namespace {

ShortString Argument(int index) {
  char text[256];
  int length = ParamStr(index, text, 255);
  if (length < 0) length = 0;
  return Str(text, length);
}

bool IsDropFileArgument(const ShortString& argument) {
  return argument.length >= 3 && argument.text[0] == '/' && UpCase(argument.text[1]) == 'D' &&
         argument.text[2] == ':';
}

// The position on the real command line of the door's argument `index`; 0
// when there is none.
int ArgumentPosition(int index) {
  int counted = 0;
  for (int position = 1; position <= ParamCount(); ++position) {
    if (position > 1 && IsDropFileArgument(Argument(position))) continue;
    if (++counted == index) return position;
  }
  return 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A file, not a directory, that the door may read.
bool OpensForReading(const ShortString& path) {
  DosFile file;
  AssignFile(file, ToCString(path).text);
  if (ResetText(file) != 0) return false;
  CloseFile(file);
  return true;
}

}  // namespace

int DoorParamCount() {
  int count = 0;
  while (ArgumentPosition(count + 1) != 0) ++count;
  return count;
}

ShortString DoorParamStr(int index) {
  int position = ArgumentPosition(index);
  return position == 0 ? Str("") : Argument(position);
}

bool DropFileArgument(ShortString& path) {
  for (int position = 2; position <= ParamCount(); ++position) {
    ShortString argument = Argument(position);
    if (!IsDropFileArgument(argument)) continue;
    path = SubStr(argument, 3, argument.length - 3);
    return true;
  }
  return false;
}

void DropFileOf(const ShortString& path, const char* fileName, ShortString& directory, ShortString& name) {
  directory = path;
  name = Str("");
  int nameStart = path.length;
  while (nameStart > 0 && !IsSeparator(path.text[nameStart - 1])) --nameStart;
  if (nameStart == path.length) return;  // a directory: empty, or ending in a separator
  ShortString lastName = SubStr(path, nameStart, path.length - nameStart);
  if (!Equal(UpperCase(lastName), fileName)) {
    if (!OpensForReading(path)) return;
    name = lastName;
  }
  directory = nameStart == 0 ? Str(".") : SubStr(path, 0, nameStart);
}
