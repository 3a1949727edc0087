#pragma once
// Path operations on the file names that Kivano's models, macros and settings hold: the last
// element, the parent folder, joining, relative paths and extensions, and the preparation of a
// path for an argument text of the model loader.
//
// Paths are byte strings in the ANSI code page (UTF-8). The grammar is the one that models
// written on any system use:
//   - '/' and '\' both separate elements, and a run of separators counts as one;
//   - a path that starts with a separator is absolute (its root directory); every other path
//     is relative. Drive letters ("D:") and network names have no meaning on this platform:
//     "D:" is an ordinary element;
//   - a path that ends with a separator has an empty last element;
//   - elements compare exactly: letter case counts.
// Paths that these operations build use '/' as their separator; the other operations keep the
// separators as written. Nothing here touches the file system.

#include <string>
#include <string_view>

// The last element: the text after the last separator, empty when the path ends with one.
std::string GetPathFileName(std::string_view path);

// The path without its last element and the separators before it, never reaching into the root
// directory: "/a/b" gives "/a", "/file" gives "/", "file" gives "", and "a/b/" gives "a/b". The
// root directory alone is its own parent.
std::string GetParentPath(std::string_view path);

// The second path resolved against the first, in normal form: an absolute second path is the
// result; otherwise the first, one separator and the second. Normal form: separators become '/'
// (one per run); "." elements go; an element followed by ".." goes with the ".."; ".." right
// after the root directory goes; a ".." at the end loses a separator after it; a path that
// became empty is ".". An empty result of joining two empty paths stays empty.
std::string JoinPaths(std::string_view first, std::string_view second);

// The path relative to the base folder, computed lexically: "../r/s.txt" for the base "/p/q"
// and the path "/p/r/s.txt", "." for equal paths. When no relative form exists (one path is
// absolute and the other is not, or the base climbs out with "..") or the base is empty, the
// path itself.
std::string MakeRelativePath(std::string_view base, std::string_view path);

// The path with the extension of its last element replaced: the extension starts at the last
// '.' of the element unless that '.' is its first character ("." and ".." have none; "name."
// has "."). A '.' is put before the new extension unless it starts with one. An empty
// extension leaves the path unchanged.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// The text after the last '.' of the whole name (not only of its last element), or null when
// the name is null, empty or holds no '.'. Points into the name.
const char* GetFileExtension(const char* name);

// The text made ASCII, every character outside ASCII written as a numeric character reference,
// with every backslash doubled: the inside of an escaped string of the argument parser, which
// turns each double backslash back into one. A malformed reference stays as written.
std::string EscapePathForArgument(std::string_view text);
