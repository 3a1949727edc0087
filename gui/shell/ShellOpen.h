#pragma once
// Opening files, folders and web addresses with the programs the desktop associates with them,
// and the text that tells the user why an open failed. The codes follow the shell's: a value
// above 32 is success; 2 no such file, 3 no such folder, 27 nothing to open it with.

#include <string>
#include <string_view>

// Writes into `text` the message, one space, the reason for the code, "\n\nURL: " and the
// target. Answers false for the codes that name a failure (0, 2, 3, 5, 8, 11, 26, 27, 28, 29,
// 30 and 32), true for every other code, whose reason is empty.
bool FormatShellExecuteError(std::string& text, int code, std::string_view message, std::string_view target);

// Code of a successful open.
inline constexpr int ShellOpenDone = 42;

// Opens the target: a web address (a scheme of two letters or more before "://", or "mailto:")
// as it is, anything else as a local file or folder, which must exist. Answers ShellOpenDone,
// 2 when the file or folder is missing but its folder exists, 3 when its folder is missing too,
// 27 when the desktop has nothing to open it with. User-interface thread, with a Qt
// application object.
int ShellOpen(std::string_view target);
