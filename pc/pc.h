// The PC as the door kit sees it: text console and video memory, keyboard,
// clock, I/O ports and interrupts, vectors and software interrupts, and the
// DOS run-time (files, directories, environment, programs, program end).
//
// This is the only header of pc/ that the door kit includes. It uses no host
// type: another implementation (a real DOS PC) could carry the door kit
// unchanged. Names follow the door kit's vocabulary (mixed case).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Text console
// ---------------------------------------------------------------------------

// Attribute byte used by every console write and clear: foreground in bits
// 0-3, background in bits 4-6, blink in bit 7.
extern uint8_t TextAttribute;

// Set when the console should wait for the CGA retrace before touching video
// memory. The console sets it at start for a CGA in text mode 0 to 3.
extern bool SnowCheck;

// The video mode found at start (3 colour text, 7 monochrome, ...).
uint8_t StartVideoMode();

// 1-based inclusive window; cursor to its top-left. An inverted or off-screen
// rectangle is ignored.
void SetWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Window-relative cursor; a position outside the window is ignored.
void ConsoleGoto(int16_t x, int16_t y);
int16_t CursorColumn();
int16_t CursorRow();
// Blank the window (cursor to 1,1) or the rest of the cursor's row, in
// TextAttribute.
void ClearWindow();
void ClearToLineEnd();
// The console's write-a-character: BEL beeps; BS moves left unless at the
// window's left edge (erasing nothing); CR to column 1; LF down one row,
// scrolling the window at its last row; any other byte is stored with
// TextAttribute and the cursor advances, wrapping (and scrolling) past the
// right edge.
void ConsoleWriteChar(uint8_t c);

// Standard output: the local console (never the caller). Each byte goes
// through ConsoleWriteChar; when there is no terminal the bytes go to
// standard error as well, so a sysop or a log still reads the message.
void StdOutWrite(const char* text, int length);
// Standard input at the local keyboard, with the console's own line editing
// (echo, backspace, Enter). Stores at most `capacity` characters in `line`
// and their count in `length`. Returns a DOS error code, 0 on success.
int StdInReadLine(char* line, int capacity, int* length);

// ---------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------

// A key is waiting at the local keyboard.
bool LocalKeyWaiting();
// Waits for a key; returns its character, or 0 for an extended key whose scan
// code the next ReadLocalKey returns.
uint8_t ReadLocalKey();
// The key at the head of the keyboard buffer, left there (as the BIOS's
// keystroke check does): its character, or 0 and its scan code for an
// extended key. False when no whole key is waiting.
bool PeekLocalKey(uint8_t& character, uint8_t& scanCode);

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

// Waits ms milliseconds (the host sleeps; received characters keep arriving).
void Delay(uint16_t ms);
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);

// ---------------------------------------------------------------------------
// Memory: video memory (segment 0xB800, or 0xB000 in mode 7) and the BIOS
// data area (segment 0x0040: the tick counter at 0x006C, the CGA mode-control
// value at 0x0065). Reading the tick word gives the live BIOS count.
// ---------------------------------------------------------------------------

uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
// Block moves between real memory and a buffer of the caller's.
void MemoryRead(uint16_t segment, uint16_t offset, void* buffer, uint16_t count);
void MemoryWrite(uint16_t segment, uint16_t offset, const void* buffer, uint16_t count);

// ---------------------------------------------------------------------------
// I/O ports and the interrupt flag
// ---------------------------------------------------------------------------

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
// CLI / STI. The receive interrupt is held off between the two.
void DisableInterrupts();
void EnableInterrupts();

// The line behind a COM port, handed over by the program that started this
// one: `handle` is an open descriptor of a socket (telnet already
// negotiated) or of a serial tty. It replaces whatever line the port had;
// it stays the starter's (never shut down, hung up or closed by the PC).
// Returns a DOS error code: 0 when the port has the line, DosInvalidHandle
// when the handle is not open, DosUnknownMedia when it is open but not of
// that kind, DosAccessDenied when the tty cannot be opened anew, and
// DosInvalidFunction for a port that is not 1 to 4 or a PC that has no such
// lines.
enum class ComHandleKind : uint8_t { Socket, SerialTty };
int AttachComHandle(int16_t port, int32_t handle, ComHandleKind kind);

// The COM port whose line is the terminal this program was started on (its
// controlling terminal), 0 when none. That terminal is the caller's: the PC
// then has no local console on it (nothing drawn, no key read).
int16_t ComPortOnOwnTerminal();

// COM port `port`'s driver listens on IRQ `irq` (1 to 15, in place of the
// port's standard IRQ). A PC whose UARTs are not wired by hardware wires
// the port's UART to that IRQ. Returns 0 when the port is on that IRQ (or
// the hardware's wiring is taken on trust), DosInvalidFunction when no
// UART can be wired to it (IRQ 2 carries the second interrupt controller),
// DosAccessDenied when the port's line is set to another IRQ.
int WireComIrq(int16_t port, int16_t irq);

// ---------------------------------------------------------------------------
// Interrupt vectors and software interrupts
// ---------------------------------------------------------------------------

using InterruptHandler = void (*)();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);
// Swap the vectors that the run-time took over at start with the ones saved
// then (around running another program).
void SwapVectors();

struct Registers {
  uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};
inline uint8_t RegLow(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint8_t RegHigh(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint16_t RegPair(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>((high << 8) | low);
}
// INT n with the given registers; the service's answer is left in them.
// Answered: 10h (cursor shape 01h/03h), 15h (DESQview calls), 21h (19h, 0Eh,
// 30h, 2B01h), 2Fh (1600h, 1680h).
void Intr(uint8_t vector, Registers& registers);
// DX := 0, AX := 1, STI, HLT followed by the bytes 35h CAh, DX restored: the
// idle call of an OS/2 virtual DOS machine.
void HaltIdleSignature();

// ---------------------------------------------------------------------------
// DOS run-time
// ---------------------------------------------------------------------------

// Command line: ParamCount arguments after the program name; ParamStr(i) for
// 1 <= i <= ParamCount, at most `capacity` characters; returns the length.
int ParamCount();
int ParamStr(int index, char* text, int capacity);

// Environment lookup; false when the variable is not set.
bool GetEnv(const char* name, char* value, int capacity, int* length);

// Current drive and directory. Drive numbers for GetDir: 0 the default
// drive, 1 = A. The directory is returned with its drive ("C:\BBS").
int GetDir(uint8_t drive, char* path, int capacity, int* length);
// Change directory; returns a DOS error code (3 path not found, ...).
int ChDir(const char* path);

// Run a program with a command tail and wait for it; returns a DOS error code
// (0 when the program ran). The program runs on the sysop's terminal.
int Exec(const char* program, const char* commandTail);

// Program end. ExitProc is the exit-procedure chain: Halt takes the current
// procedure, clears ExitProc and calls it, again and again until ExitProc
// stays empty; then the vectors taken over at start are restored, the
// terminal is put back and the process exits with ExitCode.
using ExitProcedure = void (*)();
extern ExitProcedure ExitProc;
extern uint16_t ExitCode;
[[noreturn]] void Halt(uint16_t code);

// DOS error numbers the door kit names.
constexpr int DosInvalidFunction = 1;
constexpr int DosFileNotFound = 2;
constexpr int DosPathNotFound = 3;
constexpr int DosTooManyOpenFiles = 4;
constexpr int DosAccessDenied = 5;
constexpr int DosInvalidHandle = 6;
constexpr int DosUnknownMedia = 26;
constexpr int DosGeneralFailure = 31;
constexpr int DosFileExists = 80;
constexpr int DosDiskWriteError = 101;  // a write wrote fewer bytes than asked
constexpr int DosFileNotOpen = 103;
constexpr int DosInvalidNumber = 106;

// A failed operation that the program does not test: the program ends at
// once, a one-line report with the error number goes to the local console,
// and the number is the exit code (the exit chain runs). Does nothing for 0.
void IoCheck(int dosError);

// Files. Paths are DOS paths: "\" or "/" separate, a drive letter is dropped
// unless QUILLORY_DRIVE_<X> maps it, names match case-insensitively when the
// exact name is absent.
enum class DosFileKind : uint8_t { Closed, TextRead, TextWrite, Record };

struct DosFile {
  int handle;                  // host descriptor, -1 when closed
  DosFileKind kind;
  uint16_t recordSize;
  int inputError;              // first input error since the open; reads do nothing while set
  bool lineFeedEndsLine;       // an LF not after a CR also ends a line (drop and configuration files)
  bool endOfText;              // Ctrl-Z or the physical end was reached
  uint16_t bufferFill;
  uint16_t bufferPosition;
  char name[256];
  unsigned char buffer[512];
};

// Bind a file variable to a name (at most 255 characters); the file is closed.
void AssignFile(DosFile& file, const char* name);
// Text files. Each returns a DOS error code, 0 on success.
int ResetText(DosFile& file);    // open for reading, read-only access
int RewriteText(DosFile& file);  // create empty (truncate), for writing
int AppendText(DosFile& file);   // open for appending; first cuts at a Ctrl-Z in the last 128 bytes
// Create a file that does not exist yet, for writing (appending); 80 when
// the file exists, which is left untouched.
int CreateNewText(DosFile& file);
// Read one line: characters up to CR (an LF after it belongs to the line
// end), at most 255 kept, the rest of a longer line dropped; Ctrl-Z or the
// physical end ends the text (later lines read empty, no error). Returns the
// length stored in `line` (capacity 255 is enough). Does nothing while an
// input error is pending.
int ReadTextLine(DosFile& file, char* line, int capacity);
// Skip one line, its line end included.
void SkipTextLine(DosFile& file);
// Read a number: characters 0 to 32 other than 26 are passed over (across
// lines); at the end of the text the number is 0 without error; else the run
// of characters above 32 is converted (optional + or -, decimal digits, or $
// and hex digits; digits "." digits keeps the whole part), signed 32-bit,
// anything else an input error (106); then the rest of that line is skipped.
int32_t ReadTextNumber(DosFile& file);
// The pending input error, and clear it.
int TextIoResult(DosFile& file);
// Write text with one host write; WriteTextLine adds CR LF in the same write.
int WriteText(DosFile& file, const char* text, int length);
int WriteTextLine(DosFile& file, const char* text, int length);
// Record files: open with a record size and a DOS access mode (0 read, 2
// read and write), seek to a record, read one record.
int ResetRecord(DosFile& file, uint16_t recordSize, uint8_t accessMode);
int SeekRecord(DosFile& file, int32_t record);
int ReadRecord(DosFile& file, void* record);
// Close a file; closing a file that is not open gives 103 and does nothing.
int CloseFile(DosFile& file);
// Open for reading and writing and close again (the existence test): true
// when both succeed and the name is not empty. Never reports an error.
bool FileCanOpenReadWrite(const char* name);

// Why the file operation that failed last since a file was last opened
// failed, as the host tells it: its reason and, when the host's path is not
// the name as written (a DOS path, a name matched in another case), that
// path. One line of at most `capacity` characters, without a line end;
// returns its length, 0 when there is nothing to tell (always, on a PC that
// keeps no such detail).
int FileErrorDetail(char* text, int capacity);

// ---------------------------------------------------------------------------
// The sysop's list of running doors
// ---------------------------------------------------------------------------

// Tells the PC which node this door serves, who the caller is (`caller`,
// `callerLength` characters), the minutes on and left, and what the door is
// doing: a short word such as "menu", "editor", "viewing" or "chat". A PC
// that lists its running doors for the sysop shows it; another ignores it.
void NodeStatus(int16_t node, const char* caller, int callerLength, int16_t minutesOn,
                int16_t minutesLeft, const char* doing);

// ---------------------------------------------------------------------------
// The call log
// ---------------------------------------------------------------------------

// How a call ended.
enum class CallEnd : uint8_t {
  Unknown,       // no end was told
  Quit,          // the caller chose to quit
  CarrierLost,   // the caller hung up
  Idle,          // the caller typed nothing for too long
  TimeUp,        // the caller's time was used up
  Sysop,         // the sysop ended the call (F9)
  CtrlBreak,     // Ctrl-Break at the local keyboard
  Signal,        // the host ended the program (a hang-up or terminate)
  StartupError,  // the door could not start: configuration, drop file, line
  FileError,     // a fatal file error
};

// The door tells the PC about its call: who the caller is, once the drop
// file or the local log-on has said it (the node, the name as given); that
// the call has begun, once the port is open (`port` the COM port of a
// remote caller, 0 for a local call); and, just before each end it makes,
// how the call ends (the first end told counts; the PC tells the ends it
// makes itself). A PC that keeps a log of calls writes a line when the call
// begins and one when the program ends, with the exit code; another ignores
// all three.
void CallLogCaller(int16_t node, const char* caller, int callerLength);
void CallLogStart(int16_t port);
void CallLogEnd(CallEnd how);

// ---------------------------------------------------------------------------
// The program itself: the run-time sets up the console services, then calls
// ProgramMain; returning from it ends the program with Halt(0).
// ---------------------------------------------------------------------------
void ProgramMain();
