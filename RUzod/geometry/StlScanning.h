#pragma once
// Questions about an STL file answered without building a surface: is it a text or a binary
// STL, how many triangles does it hold, and what are its raw triangle corners and normals.
// Surface files load STL through these; the surface-file values compare an STL file with its
// converted KIVSURF file through ReadStlFacets.
//
// Text STL: lines starting with the words solid, facet, vertex, endloop, endfacet and
// endsolid. Binary STL: an 80-byte header, the unsigned 32-bit little-endian triangle count at
// byte 80 and one 50-byte record per triangle (normal and three corners as 32-bit floats, a
// 16-bit attribute).

#include "RUzod/geometry/SurfaceSourceStamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace RUzod {

// -1 when the file's text cannot be read, 0 for a text STL, 1 for anything else (taken as
// binary). The file is a text STL when its text (up to its first zero byte; of a longer text
// the first and last 1000 characters) is white space, "solid", anything, "endsolid", the rest
// of that line and white space only, in any case.
int StlFileIsBinary(std::string_view fileName);
int StlFileIsBinary(std::u16string_view fileName);
// The same question for the bytes of a file read already: 0 for a text STL, 1 for anything else.
int StlBytesAreBinary(std::string_view bytes);

// (count, valid): valid is false and the count 0 when the file cannot be opened. Binary: the
// count stored at byte 80 (a file shorter than 84 bytes reads its missing bytes as zero). Text:
// the lines whose first word is "facet" in any case.
std::pair<std::uint32_t, bool> StlTriangleCount(std::u16string_view fileName, bool binary);

// The stamp of the named file's bytes; nothing when it cannot be read.
std::optional<SurfaceSourceStamp> FileSourceStamp(std::u16string_view fileName);

// Reads the raw triangles: 9 doubles of corners (three corners, x y z each) and 3 doubles of
// normal per triangle, in file order. True when the whole file was read; on failure both arrays
// are empty and `failure` (when given) says why in words, with the line of a text file
// ("line 7: 'abc' stands where a number belongs"). `stamp` (when given) receives the stamp of
// the bytes read, whether they were an STL file or not.
//
// A binary file must hold exactly 84 + 50 n bytes for its count n > 0, and its count is checked
// against its size before it sizes anything. The text reader takes the first line's first word
// as "solid", a "facet" line's normal and the "vertex" lines up to "endloop"; "endfacet" closes
// a triangle, which must have exactly three corners; a facet that begins before the previous one
// is closed, or a facet or end keyword before "endloop", fails. The end of the file between
// triangles ends the read successfully. Every corner coordinate must be a finite number within
// the range of 32-bit floats (the binary format's numbers); normals are not checked (surfaces
// compute their own).
bool ReadStlFacets(std::u16string_view fileName, std::pair<std::uint32_t, bool>& count,
                   std::vector<double>& corners, std::vector<double>& normals, std::string* failure = nullptr,
                   SurfaceSourceStamp* stamp = nullptr);
// The same for the bytes of an STL file held in memory.
bool ReadStlBytes(std::string_view bytes, std::pair<std::uint32_t, bool>& count, std::vector<double>& corners,
                  std::vector<double>& normals, std::string* failure = nullptr);

// The path of a surface file named by a wide name (UTF-8 on this system).
std::filesystem::path SurfaceFilePath(std::u16string_view fileName);

// The bytes of a whole regular file, unchanged (the binary surface-file readers); nothing when
// the file cannot be opened or read, or is a folder, a pipe or another file that is not regular.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);

} // namespace RUzod
