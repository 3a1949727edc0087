/*
 * Tells text STL data from binary, counts the triangles and unpacks their corners and normals into
 * flat arrays of doubles. ReadStlFacets loads the file, stamps it on request and passes the bytes
 * to ReadStlBytes, which settles the kind, takes the count and hands both to the text or the
 * binary facet reader. The count has to come first because it sizes the arrays that the reader
 * then fills by index. A reader may stop halfway and leave them partly filled; it puts the reason
 * into `why`, and ReadStlBytes empties the arrays and passes the reason on.
 */
#include "RUzod/geometry/StlScanning.h"

#include "core/TextEncoding.h"
#include "core/TextFileReader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <string>

namespace RUzod {

namespace {

// ReadBinaryFacets copies record bytes straight into floats, which gives the right values only
// when the machine's byte order is the file's.
static_assert(std::endian::native == std::endian::little, "STL files are little-endian");

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed because std::tolower is undefined for a negative char, which a byte above 127
// can be.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A line of the text and its number (from 1).
struct LinePiece {
    std::string_view text;
    std::size_t line;
};

// Splits a text into its lines, without their line feeds. A line is read whole, however long,
// so that no number is cut in two at some column.
std::vector<LinePiece> LinePieces(std::string_view text) {
    // The pieces are views into the text, which must outlive them.
    std::vector<LinePiece> pieces;
    std::size_t pos = 0;
    std::size_t lineNumber = 1;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        pieces.push_back({text.substr(pos, end - pos), lineNumber});
        pos = end + 1;
        ++lineNumber;
    }
    return pieces;
}

// Reads the next white-space delimited word of the line, advancing past it.
std::string_view NextWord(std::string_view& line) {
    // A line of blanks alone gives an empty word and is left empty, so callers take an empty word
    // as the end of the line.
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    const std::string_view word = line.substr(start, end - start);
    line.remove_prefix(end);
    return word;
}

// A word of the file as a message shows it: quoted, at most 40 characters, control characters
// (a zero byte among them) as '?'.
std::string Shown(std::string_view word) {
    std::string text = "'";
    for (char c : word.substr(0, 40))
        text += std::iscntrl(static_cast<unsigned char>(c)) != 0 ? '?' : c;
    return text + (word.size() > 40 ? "...'" : "'");
}

std::string LinePrefix(std::size_t line) {
    return "line " + std::to_string(line) + ": ";
}

// Reads three numbers after a keyword; a corner's coordinates must also be finite and within the
// range of 32-bit floats. The empty text, or why the numbers cannot be taken.
std::string ParseThreeReals(std::string_view rest, double* out, std::string_view keyword, bool corner) {
    // `rest` is the function's own copy, so the caller's view does not move. Numbers read before a
    // failure stay in `out`, and words after the third number are not looked at.
    for (int k = 0; k < 3; ++k) {
        std::string_view word = NextWord(rest);
        if (word.empty())
            return Shown(keyword) + " needs three numbers; the line holds " + std::to_string(k);
        const std::string_view shown = word;
        // std::from_chars takes a minus sign but no plus sign. A lone "+" becomes an empty word
        // here and is refused below as no number; `shown` keeps the word as written for the
        // message.
        if (word.front() == '+')
            word.remove_prefix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (ec == std::errc::result_out_of_range)
            return "the number " + Shown(shown) + " is beyond the range of numbers";
        // Comparing `end` refuses a word that only starts as a number: "1.5abc" parses as 1.5 but
        // stops at the 'a'.
        if (ec != std::errc() || end != word.data() + word.size())
            return Shown(shown) + " stands where a number belongs";
        // std::from_chars accepts "nan" and "inf", so such words get this far without an error.
        if (corner && !std::isfinite(value))
            return "the coordinate " + Shown(shown) + " is not a finite number";
        // 1e39 is a valid double but exceeds the largest 32-bit float, about 3.4e38.
        if (corner && std::fabs(value) > std::numeric_limits<float>::max())
            return "the coordinate " + Shown(shown) + " is beyond the range of STL numbers (32-bit floats)";
        out[k] = value;
    }
    return {};
}

// Puts the count together byte by byte, lowest first: the bytes 44, 1, 0, 0 give 44 + 1 x 256 =
// 300. Bytes beyond the end of `head` count as zero.
std::uint32_t CountField(std::string_view head) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 && 80 + k < head.size(); ++k)
        bytes[k] = static_cast<unsigned char>(head[80 + k]);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Uses the same line split and first-word test as ReadTextFacets, so the arrays sized by this
// count have room for each facet that reader accepts. Whole words are compared, so "endfacet" is
// not counted.
std::uint32_t CountTextFacets(std::string_view text) {
    std::uint32_t count = 0;
    for (LinePiece piece : LinePieces(text)) {
        if (EqualNoCase(NextWord(piece.text), "facet"))
            ++count;
    }
    return count;
}

// Only for values that failed std::isfinite: a finite positive value would come out as "inf".
std::string NonFinite(float value) {
    return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
}

bool ReadBinaryFacets(std::string_view bytes, std::uint32_t count, std::vector<double>& corners,
                      std::vector<double>& normals, std::string& why) {
    // The count comes from the file: it must be backed by records, and by nothing else, before
    // it sizes anything.
    const std::uint64_t expected = 84 + 50 * static_cast<std::uint64_t>(count);
    if (count == 0) {
        why = "the binary STL file declares no triangles";
        return false;
    }
    // Exact equality refuses both cut-off files and trailing bytes: 12 triangles need 84 + 50 x 12
    // = 684 bytes. The sum is made in 64 bits because 100,000,000 triangles already take
    // 5,000,000,084 bytes, more than 32 bits hold.
    if (bytes.size() != expected) {
        why = "the binary STL file declares " + std::to_string(count) + " triangles, which take 84 + 50 x " +
              std::to_string(count) + " = " + std::to_string(expected) + " bytes, but the file holds " +
              std::to_string(bytes.size()) + " bytes";
        return false;
    }
    corners.assign(9 * static_cast<std::size_t>(count), 0.0);
    normals.assign(3 * static_cast<std::size_t>(count), 0.0);
    const char* record = bytes.data() + 84;
    for (std::size_t t = 0; t < count; ++t, record += 50) {
        float values[12];
        // Takes 48 of the record's 50 bytes: the normal in values[0..2] and the corners in
        // values[3..11]. The attribute is passed over by the stride of 50. Copying avoids reading
        // floats at unaligned places, such as the second record at byte 134.
        std::memcpy(values, record, sizeof values);
        for (int k = 0; k < 3; ++k)
            normals[3 * t + k] = values[k];
        for (int k = 0; k < 9; ++k) {
            if (!std::isfinite(values[3 + k])) {
                why = "triangle " + std::to_string(t) + " (the record at byte " +
                      std::to_string(84 + 50 * t) + ") has the corner coordinate " +
                      NonFinite(values[3 + k]) + ", which is not a finite number";
                return false;
            }
            corners[9 * t + k] = values[3 + k];
        }
    }
    return true;
}

// The words that may not stand between a facet line and its "endloop". Stopping at them keeps a
// facet with no "endloop" from swallowing the vertices of the next one.
bool IsStructureKeyword(std::string_view word) {
    return EqualNoCase(word, "facet") || EqualNoCase(word, "endfacet") || EqualNoCase(word, "endsolid");
}

// `count` must be CountTextFacets of the same text. The outer loop handles facet and endfacet
// lines and passes over lines with other first words; an inner loop consumes the lines from a
// facet up to its "endloop".
bool ReadTextFacets(std::string_view text, std::uint32_t count, std::vector<double>& corners,
                    std::vector<double>& normals, std::string& why) {
    const std::vector<LinePiece> pieces = LinePieces(text);
    std::string_view first = pieces.empty() ? std::string_view() : pieces.front().text;
    if (!EqualNoCase(NextWord(first), "solid")) {
        why = "line 1: a text STL file begins with the word 'solid'";
        return false;
    }
    if (count == 0) {
        why = "the text STL file holds no facet";
        return false;
    }
    corners.assign(9 * static_cast<std::size_t>(count), 0.0);
    normals.assign(3 * static_cast<std::size_t>(count), 0.0);
    // Index of the triangle being filled; it moves on only at "endfacet", once three corners are
    // known.
    std::size_t triangle = 0;
    // The line of the facet not closed yet; 0 between facets.
    std::size_t facetLine = 0;
    int cornerCount = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string_view rest = pieces[i].text;
        const std::string_view word = NextWord(rest);
        if (EqualNoCase(word, "facet")) {
            if (facetLine != 0) {
                why = LinePrefix(pieces[i].line) +
                      "a facet begins before 'endfacet' closes the facet of line " +
                      std::to_string(facetLine);
                return false;
            }
            // Keeps the writes below inside arrays that were sized for `count` triangles.
            if (triangle >= count) {
                why = LinePrefix(pieces[i].line) + "more facets than the file holds facet lines";
                return false;
            }
            facetLine = pieces[i].line;
            cornerCount = 0;
            std::string_view normalRest = rest;
            const std::string_view normalWord = NextWord(normalRest);
            // A facet line without the word "normal" is accepted and keeps the zero normal from
            // the assign above.
            if (EqualNoCase(normalWord, "normal")) {
                const std::string problem =
                    ParseThreeReals(normalRest, &normals[3 * triangle], normalWord, false);
                if (!problem.empty()) {
                    why = LinePrefix(pieces[i].line) + problem;
                    return false;
                }
            }
            // The corners, up to the endloop line.
            for (++i; i < pieces.size(); ++i) {
                std::string_view line = pieces[i].text;
                const std::string_view key = NextWord(line);
                // Leaves i on the endloop line; the outer loop's increment then steps to the line
                // after it.
                if (EqualNoCase(key, "endloop"))
                    break;
                if (IsStructureKeyword(key)) {
                    why = LinePrefix(pieces[i].line) + Shown(key) +
                          " before the 'endloop' of the facet of line " + std::to_string(facetLine);
                    return false;
                }
                // Passes over "outer loop", blank lines and unknown words.
                if (!EqualNoCase(key, "vertex"))
                    continue;
                // Must come before the parse: a fourth corner of triangle 0 would go to index 9 x
                // 0 + 3 x 3 = 9, the first corner of triangle 1, or past the end of the array if
                // there is no other triangle.
                if (cornerCount == 3) {
                    why = LinePrefix(pieces[i].line) + "a fourth vertex in the facet of line " +
                          std::to_string(facetLine) + "; a facet has three";
                    return false;
                }
                const std::string problem = ParseThreeReals(
                    line, &corners[9 * triangle + 3 * static_cast<std::size_t>(cornerCount)], key, true);
                if (!problem.empty()) {
                    why = LinePrefix(pieces[i].line) + problem;
                    return false;
                }
                ++cornerCount;
            }
            // The text ended before "endloop". facetLine is still set, so the check after the loop
            // reports the open facet.
            if (i == pieces.size())
                break;
        } else if (EqualNoCase(word, "endfacet")) {
            if (facetLine == 0) {
                why = LinePrefix(pieces[i].line) + "'endfacet' without a facet";
                return false;
            }
            // Catches facets with too few corners, as a fourth one has failed already.
            if (cornerCount != 3) {
                why = LinePrefix(pieces[i].line) + "the facet of line " + std::to_string(facetLine) +
                      " has " + std::to_string(cornerCount) + (cornerCount == 1 ? " vertex" : " vertices") +
                      "; a facet has three";
                return false;
            }
            facetLine = 0;
            ++triangle;
        }
    }
    if (facetLine != 0) {
        why = "the file ends inside the facet of line " + std::to_string(facetLine);
        return false;
    }
    // Guards against a count that does not belong to this text: triangles not filled would
    // otherwise be returned as zeros.
    if (triangle != count) {
        why = "the file holds " + std::to_string(count) + " facet lines but " + std::to_string(triangle) +
              " complete facets";
        return false;
    }
    return true;
}

// The text of a text STL file: without a UTF-8 byte-order mark, CR LF and lone CR as LF.
std::string TextOfBytes(std::string_view bytes) {
    // The mark has to go because it would become part of the first word, which could then not
    // equal "solid".
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (bytes.substr(0, mark.size()) == mark)
        bytes.remove_prefix(mark.size());
    return NormalizeLineEnds(bytes);
}

// 0 for a text STL, 1 for anything else (see StlFileIsBinary).
int KindOfText(std::string_view text) {
    std::string_view considered = text.substr(0, text.find('\0'));
    std::string taken;
    // Bounds the text given to the regular expression, however large the file: of 5000 characters
    // it sees 0 to 999 and 4000 to 4999.
    if (considered.size() <= 2000) {
        taken = considered;
    } else {
        taken = std::string(considered.substr(0, 1000));
        taken += considered.substr(considered.size() - 1000);
    }
    // [^] matches line feeds too, while the dot stops at them. "solid a\nendsolid a\n" is
    // therefore text, but a further word on a line after "endsolid a" makes it binary. Being
    // static, the expression is compiled once.
    static const std::regex textStl("\\s*solid[^]*endsolid.*\\s*",
                                    std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(taken, textStl) ? 0 : 1;
}

// Whether the bytes begin, after white space, with the word "solid" in any case.
bool BeginsLikeText(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size() && IsBlank(bytes[start]))
        ++start;
    return EqualNoCase(bytes.substr(start, 5), "solid");
}

} // namespace

int StlFileIsBinary(std::string_view fileName) {
    const std::optional<std::string> text = ReadTextFileMapped(fileName);
    if (!text)
        return -1;
    return KindOfText(*text);
}

int StlBytesAreBinary(std::string_view bytes) {
    return KindOfText(bytes);
}

int StlFileIsBinary(std::u16string_view fileName) {
    return StlFileIsBinary(std::string_view(WideToAnsi(fileName)));
}

std::pair<std::uint32_t, bool> StlTriangleCount(std::u16string_view fileName, bool binary) {
    const std::filesystem::path path = SurfaceFilePath(fileName);
    if (binary) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {0, false};
        // Zeroed because a short file fills only part of it: with 82 bytes, the upper two bytes of
        // the count stay zero. The count is returned as declared; it is ReadStlBytes that holds it
        // against the file's size.
        char head[84] = {};
        in.read(head, sizeof head);
        return {CountField(std::string_view(head, sizeof head)), true};
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {0, false};
    const std::optional<std::string> text = ReadTextFileMapped(path.string());
    if (!text)
        return {0, false};
    return {CountTextFacets(*text), true};
}

std::optional<SurfaceSourceStamp> FileSourceStamp(std::u16string_view fileName) {
    const std::optional<std::string> bytes = ReadFileBytes(SurfaceFilePath(fileName));
    if (!bytes)
        return std::nullopt;
    return SourceStampOf(*bytes);
}

bool ReadStlBytes(std::string_view bytes, std::pair<std::uint32_t, bool>& count, std::vector<double>& corners,
                  std::vector<double>& normals, std::string* failure) {
    corners.clear();
    normals.clear();
    std::string why;
    bool read = false;
    if (bytes.empty()) {
        // Valid with a count of 0: the bytes were there to read, unlike the {0, false} of an
        // unreadable file.
        count = {0, true};
        why = "the file is empty";
    } else {
        // The kind depends on the text before the first zero byte only (a binary file's header
        // mostly holds one): a binary file is not copied as text.
        const bool binary = KindOfText(TextOfBytes(bytes.substr(0, bytes.find('\0')))) == 1;
        const std::string text = binary ? std::string() : TextOfBytes(bytes);
        // Set before the facets are read, so the caller gets the declared count even when reading
        // fails.
        count = {binary ? CountField(bytes) : CountTextFacets(text), true};
        if (!binary) {
            read = ReadTextFacets(text, count.first, corners, normals, why);
        } else if (bytes.size() < 84) {
            // Caught here for a clearer message: a 50-byte file would read its missing count as 0
            // and be reported as declaring no triangles.
            why =
                "a binary STL file holds an 80-byte header and a 4-byte triangle count, but the file holds " +
                std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
        } else {
            read = ReadBinaryFacets(bytes, count.first, corners, normals, why);
        }
        // A text file cut off before its "endsolid" is classed as binary, and the binary reader's
        // message alone would mislead.
        if (!read && binary && BeginsLikeText(bytes))
            why += " (the file begins with 'solid' like a text STL file, but no 'endsolid' line ends it)";
    }
    if (!read) {
        // The reader may have failed after sizing and partly filling the arrays. `failure` is
        // written only on this path, so a success leaves the caller's string as it was.
        corners.clear();
        corners.shrink_to_fit();
        normals.clear();
        normals.shrink_to_fit();
        if (failure != nullptr)
            *failure = why;
    }
    return read;
}

bool ReadStlFacets(std::u16string_view fileName, std::pair<std::uint32_t, bool>& count,
                   std::vector<double>& corners, std::vector<double>& normals, std::string* failure,
                   SurfaceSourceStamp* stamp) {
    // Needed here as well, because an unreadable file returns before ReadStlBytes can clear the
    // arrays.
    corners.clear();
    normals.clear();
    const std::optional<std::string> bytes = ReadFileBytes(SurfaceFilePath(fileName));
    if (!bytes) {
        count = {0, false};
        if (failure != nullptr)
            *failure = "the file cannot be read";
        return false;
    }
    // Taken before parsing, so the caller has the stamp even when the bytes turn out not to be an
    // STL file.
    if (stamp != nullptr)
        *stamp = SourceStampOf(*bytes);
    return ReadStlBytes(*bytes, count, corners, normals, failure);
}

std::filesystem::path SurfaceFilePath(std::u16string_view fileName) {
    return std::filesystem::path(WideToAnsi(fileName));
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
    // Only regular files: a folder would read as garbage and a pipe could block the reader.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    // The stream was opened at its end, so this position is the size. A failed tellg gives -1,
    // which must not reach the conversion to std::size_t below.
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::string bytes;
    // One byte more, so that a reader that ends the text with a zero byte does not copy it.
    bytes.reserve(static_cast<std::size_t>(size) + 1);
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    // Fails when the file has become shorter since it was measured. An empty file passes and gives
    // an empty string, not nullopt.
    if (!in.read(bytes.data(), size))
        return std::nullopt;
    return bytes;
}

} // namespace RUzod
