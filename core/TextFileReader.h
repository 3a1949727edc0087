#pragma once
// Reading a whole text file into memory with uniform line ends. The model loader and the
// preprocessor read every model file through ReadTextFile; the macro runner, the panes, the
// editor and the surface-file readers read other text files through ReadTextFileMapped.
//
// Files are read in binary: a leading UTF-8 byte-order mark is dropped, CR LF and a lone CR both
// become LF; no other byte is changed. The
// text comes back whole, zero bytes included; its c_str() is the zero-terminated text.
// Nothing means the file cannot be read; callers report that in their own words. Both readers
// are re-entrant and hold nothing between calls.

#include <optional>
#include <string>
#include <string_view>

// Reads the named file through a read-only mapping. A file that cannot be opened or mapped (a
// folder or another file that is not a regular file included) gives nothing and the line
// "Failed to open file: <file name> : <reason>" on the SYSTEM channel at level ERROR. An empty
// file reads as one blank.
std::optional<std::string> ReadTextFileMapped(std::string_view fileName);

// Reads the named file. A name that holds numeric character references ("&#228;") is opened by
// its decoded name; such a name that is malformed or names no readable file gives nothing,
// without a log line, and an empty file there reads as the empty text. Every other name is read
// by ReadTextFileMapped.
std::optional<std::string> ReadTextFile(std::string_view fileName);

// Turns CR LF and every lone CR into LF.
std::string NormalizeLineEnds(std::string_view text);
