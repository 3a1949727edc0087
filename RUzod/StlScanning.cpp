/*
 * Tells text STL files from binary ones, counts their triangles and reads normals and corners into
 * flat arrays. ReadStlFacets classifies the file, loads it whole, takes the count from the binary
 * header or from the facet lines, and passes both to the matching reader. The count sizes the
 * arrays, nine corner values and three normal values per triangle. The text helpers return views
 * into the loaded string, which must outlive them.
 */
#include "RUzod/StlScanning.h"

#include "core/TextEncoding.h"
#include "core/TextFileReader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace RUzod {

namespace {

static_assert(std::endian::native == std::endian::little, "STL files are little-endian");

// Lines are taken in pieces of at most this many characters, a longer line counting as several.
constexpr std::size_t MaxLinePiece = 254;

// Sizes are compared first because std::equal reads as many characters of b as a has.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Splits a text into line pieces: lines without their line feed, longer lines cut into pieces.
std::vector<std::string_view> LinePieces(std::string_view text) {
    // An empty line gives one empty piece, a final line feed none. A line of 600 characters gives
    // pieces of 254, 254 and 92, and a word on a cut is split.
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        do {
            pieces.push_back(line.substr(0, MaxLinePiece));
            line.remove_prefix(std::min(line.size(), MaxLinePiece));
        } while (!line.empty());
        pos = end + 1;
    }
    return pieces;
}

// Reads the next white-space delimited word of the line, advancing past it.
std::string_view NextWord(std::string_view& line) {
    // With no word left, both the result and the line become empty. A carriage return counts as
    // white space, so CR LF endings work too.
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

bool ParseReal(std::string_view word, double& value) {
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

bool ParseThreeReals(std::string_view rest, double* out) {
    for (int k = 0; k < 3; ++k) {
        if (!ParseReal(NextWord(rest), out[k]))
            return false;
    }
    return true;
}

// Bytes 80 to 83 hold the count, lowest first: 2C 01 00 00 gives 44 + 1·256 = 300. Bytes beyond a
// short head count as zero.
std::uint32_t CountField(std::string_view head) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    for (std::size_t k = 0; k < 4 && 80 + k < head.size(); ++k)
        bytes[k] = static_cast<unsigned char>(head[80 + k]);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Only the first word of a piece is compared, and as a whole, so endfacet does not count.
std::uint32_t CountTextFacets(std::string_view text) {
    std::uint32_t count = 0;
    for (std::string_view piece : LinePieces(text)) {
        if (EqualNoCase(NextWord(piece), "facet"))
            ++count;
    }
    return count;
}

bool ReadBinaryFacets(std::string_view bytes, std::uint32_t count, std::vector<double>& corners,
                      std::vector<double>& normals) {
    // The count comes from the file: it must be backed by records before it sizes anything.
    if (bytes.size() < 84 || (bytes.size() - 84) / 50 < count)
        return false;
    // A file of 184 bytes backs (184 - 84) / 50 = 2 records, so a count of 3 was refused above.
    // Dividing the size avoids overflow in multiplying the count.
    corners.assign(9 * static_cast<std::size_t>(count), 0.0);
    normals.assign(3 * static_cast<std::size_t>(count), 0.0);
    const char* record = bytes.data() + 84;
    for (std::size_t t = 0; t < count; ++t, record += 50) {
        // memcpy is needed because records 50 bytes apart are not aligned for float. The 12
        // floats, normal first, take 48 bytes; the record's last two are skipped.
        float values[12];
        std::memcpy(values, record, sizeof values);
        for (int k = 0; k < 3; ++k)
            normals[3 * t + k] = values[k];
        for (int k = 0; k < 9; ++k)
            corners[9 * t + k] = values[3 + k];
    }
    return true;
}

bool ReadTextFacets(std::string_view text, std::uint32_t count, std::vector<double>& corners,
                    std::vector<double>& normals) {
    const std::vector<std::string_view> pieces = LinePieces(text);
    if (pieces.empty())
        return false;
    std::string_view first = pieces.front();
    if (!EqualNoCase(NextWord(first), "solid"))
        return false;
    corners.assign(9 * static_cast<std::size_t>(count), 0.0);
    normals.assign(3 * static_cast<std::size_t>(count), 0.0);
    std::size_t triangle = 0;
    bool inTriangle = false;
    int cornerCount = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string_view rest = pieces[i];
        const std::string_view word = NextWord(rest);
        if (EqualNoCase(word, "facet")) {
            if (triangle >= count)
                return false;
            inTriangle = true;
            cornerCount = 0;
            // Without the word normal the normal stays zero; a malformed one rejects the file.
            std::string_view normalRest = rest;
            if (EqualNoCase(NextWord(normalRest), "normal") &&
                !ParseThreeReals(normalRest, &normals[3 * triangle]))
                return false;
            // The corners, up to the endloop line.
            for (++i; i < pieces.size(); ++i) {
                std::string_view line = pieces[i];
                const std::string_view key = NextWord(line);
                if (EqualNoCase(key, "endloop"))
                    break;
                if (!EqualNoCase(key, "vertex"))
                    continue;
                // A fourth corner would spill into the next triangle. Corner 1 of triangle 2
                // starts at 9·2 + 3·1 = 21.
                if (cornerCount == 3 || !ParseThreeReals(line, &corners[9 * triangle + 3 * cornerCount]))
                    return false;
                ++cornerCount;
            }
            // No endloop was found. Otherwise i rests on the endloop piece and the outer loop
            // moves past it.
            if (i == pieces.size())
                return false;
        } else if (EqualNoCase(word, "endfacet")) {
            if (!inTriangle || cornerCount != 3)
                return false;
            inTriangle = false;
            ++triangle;
        }
    }
    return !inTriangle;
}

} // namespace

int StlFileIsBinary(std::string_view fileName) {
    // Returns 1 for binary, 0 for text and -1 when the file cannot be read. Through c_str the text
    // ends at its first zero byte.
    const std::optional<std::string> text = ReadTextFileMapped(fileName);
    if (!text)
        return -1;
    std::string_view considered(text->c_str());
    std::string taken;
    // Matching at most 2000 characters keeps the cost of the regular expression independent of the
    // file size.
    if (considered.size() <= 2000) {
        taken = considered;
    } else {
        taken = std::string(considered.substr(0, 1000));
        taken += considered.substr(considered.size() - 1000);
    }
    // [^]* crosses line ends and the dot does not, so after the last endsolid only the rest of its
    // line and white space may follow. A header that merely starts with solid does not make a file
    // text.
    static const std::regex textStl("\\s*solid[^]*endsolid.*\\s*",
                                    std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(taken, textStl) ? 0 : 1;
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
        // Zeroed, so a file shorter than 84 bytes still gives a defined count. It is not checked
        // against the file size here.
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

bool ReadStlFacets(std::u16string_view fileName, std::pair<std::uint32_t, bool>& count,
                   std::vector<double>& corners, std::vector<double>& normals) {
    const int kind = StlFileIsBinary(fileName);
    if (kind < 0)
        return false;
    corners.clear();
    normals.clear();
    const std::filesystem::path path = SurfaceFilePath(fileName);
    const std::optional<std::string> content =
        kind == 1 ? ReadFileBytes(path) : ReadTextFileMapped(path.string());
    if (!content) {
        count = {0, false};
        return false;
    }
    // Set before the facets are read, so it can say true for a readable file whose facets are then
    // rejected.
    count = {kind == 1 ? CountField(*content) : CountTextFacets(*content), true};
    if (count.first == 0)
        return false;
    const bool read = kind == 1 ? ReadBinaryFacets(*content, count.first, corners, normals)
                                : ReadTextFacets(*content, count.first, corners, normals);
    if (!read) {
        // A reader can fail with the arrays partly filled, so they are emptied for the caller.
        corners.clear();
        corners.shrink_to_fit();
        normals.clear();
        normals.shrink_to_fit();
    }
    return read;
}

std::filesystem::path SurfaceFilePath(std::u16string_view fileName) {
    return std::filesystem::path(WideToAnsi(fileName));
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
    // Opening at the end makes tellg give the size, or -1 on failure; seekg then returns to the
    // start.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::string bytes;
    // One byte more, so that a reader that ends the text with a zero byte does not copy it.
    bytes.reserve(static_cast<std::size_t>(size) + 1);
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return std::nullopt;
    return bytes;
}

} // namespace RUzod
