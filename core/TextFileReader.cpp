#include "core/TextFileReader.h"

#include "core/LogTarget.h"
#include "core/TextEncoding.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// Why the named file cannot be read as a regular file, or the empty text when it can. Opening
// anything else (a named pipe, for example) could block the reader.
std::string RegularFileProblem(const std::string& name) {
    if (name.find('\0') != std::string::npos)
        return "the file name holds a zero byte";
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (error)
        return error.message();
    if (!std::filesystem::is_regular_file(status))
        return std::filesystem::is_directory(status) ? "Is a directory" : "Not a regular file";
    return {};
}

// The text without the UTF-8 byte-order mark that some editors write at its start.
std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}

void ReportOpenFailure(std::string_view fileName, std::string_view reason) {
    // A line of its own, followed by the empty line that separates it from the next record. A
    // zero byte of the name is shown as "\0".
    std::string shown;
    for (const char c : fileName)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    LogTargets::System.Error.Log("Failed to open file: " + shown + " : " + std::string(reason) + "\n\n");
}

// The decision of the name scan: a '&' arms the test, and the character after it decides: '#'
// chooses the route through the decoded name, anything else disarms without being tested
// itself. A name that ends armed takes that route too.
bool TakesDecodedRoute(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '&')
            continue;
        if (i + 1 == name.size() || name[i + 1] == '#')
            return true;
        ++i;
    }
    return false;
}

std::optional<std::string> ReadThroughDecodedName(std::string_view fileName) {
    const std::optional<std::u16string> wide = AnsiToWideDecoded(fileName);
    if (!wide)
        return std::nullopt;
    const std::string name = WideToAnsi(*wide);
    if (!RegularFileProblem(name).empty())
        return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::nullopt;
    return NormalizeLineEnds(WithoutByteOrderMark(text));
}

} // namespace

std::string NormalizeLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return result;
}

std::optional<std::string> ReadTextFileMapped(std::string_view fileName) {
    namespace bip = boost::interprocess;
    const std::string name(fileName);
    if (const std::string problem = RegularFileProblem(name); !problem.empty()) {
        ReportOpenFailure(name, problem);
        return std::nullopt;
    }
    try {
        const bip::file_mapping file(name.c_str(), bip::read_only);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(name, error);
        if (error) {
            ReportOpenFailure(name, error.message());
            return std::nullopt;
        }
        if (size == 0) // a mapping of nothing cannot be made; the text is one blank
            return std::string(" ");
        const bip::mapped_region region(file, bip::read_only);
        const std::string_view text = WithoutByteOrderMark(
            std::string_view(static_cast<const char*>(region.get_address()), region.get_size()));
        if (text.empty()) // a byte-order mark alone reads as an empty file
            return std::string(" ");
        return NormalizeLineEnds(text);
    } catch (const bip::interprocess_exception& failure) {
        ReportOpenFailure(name, failure.what());
        return std::nullopt;
    }
}

std::optional<std::string> ReadTextFile(std::string_view fileName) {
    if (TakesDecodedRoute(fileName))
        return ReadThroughDecodedName(fileName);
    return ReadTextFileMapped(fileName);
}
