#pragma once
// The text-mode message box of the process: the program's message boxes (MessageBoxHook) show
// on the console until the desktop's main frame puts its window box in its place.

// A message box: message, caption and button set (the numbering of the Windows message box:
// 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel); the
// answer is the button's number (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
using MessageBoxFunction = int (*)(const char* message, const char* caption, int buttons);

// Prints a line break, the caption, " : " and the message; for the six button sets above, the
// worker's console box then reads keys for the answer (and takes the end of input as Cancel, No,
// or OK where OK is the only button; Abort for Abort/Retry/Ignore), and without a worker that
// answer comes at once. Any other value, a set with flag bits above them for one, answers 0
// without reading a key.
int ConsoleMessageBox(const char* message, const char* caption, int buttons);

// The process's message box; ConsoleMessageBox until it is replaced. Safe from any thread.
MessageBoxFunction GetMessageBoxHook();
void SetMessageBoxHook(MessageBoxFunction hook);
