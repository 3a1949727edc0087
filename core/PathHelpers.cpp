/*
 * Works on paths purely as text. Joining and relative paths split the text into elements, edit
 * that list and join it again with '/', while the other operations cut the original string and
 * keep its separators. The elements are views into the caller's text, so that text must outlive
 * them. A trailing separator travels through the list as an empty last element, which is how it
 * survives the editing.
 */
#include "core/PathHelpers.h"

#include "core/StringHelpers.h"
#include "core/TextEncoding.h"

#include <cstring>
#include <vector>

namespace {

constexpr char kSeparator = '/';
constexpr std::string_view kSeparators = "/\\";

bool IsSeparator(char ch) {
    return ch == '/' || ch == '\\';
}

// A path taken apart: whether it has a root directory, and its elements; a path that ends with a
// separator has an empty last element (and no other element is empty).
struct PathElements {
    bool rooted = false;
    std::vector<std::string_view> elements;
};

// "/a//b/" gives rooted and the elements "a", "b" and "", while "/" gives rooted and no elements.
PathElements Split(std::string_view path) {
    PathElements parts;
    size_t i = 0;
    parts.rooted = !path.empty() && IsSeparator(path[0]);
    while (i < path.size() && IsSeparator(path[i]))
        ++i;
    while (i < path.size()) {
        const size_t start = i;
        while (i < path.size() && !IsSeparator(path[i]))
            ++i;
        parts.elements.push_back(path.substr(start, i - start));
        if (i == path.size())
            break;
        while (i < path.size() && IsSeparator(path[i]))
            ++i;
        // Separators ended the path, so the empty element records them; a path of separators alone
        // never gets here.
        if (i == path.size())
            parts.elements.push_back({});
    }
    return parts;
}

std::string JoinElements(bool rooted, const std::vector<std::string_view>& elements) {
    std::string path = rooted ? std::string(1, kSeparator) : std::string();
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            path += kSeparator;
        path += elements[i];
    }
    return path;
}

// Removes elements [first, first + count) together with the separator after them. When they
// reach the end of the path, the separator before them stays as an empty last element.
void RemoveElements(std::vector<std::string_view>& elements, size_t first, size_t count) {
    // Must be worked out before the erase changes the size. For "a/b/." it is true, and the list
    // becomes "a", "b", "", which joins to "a/b/".
    const bool atEnd = first + count == elements.size();
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(first),
                   elements.begin() + static_cast<std::ptrdiff_t>(first + count));
    if (atEnd && first > 0)
        elements.emplace_back();
}

// Runs in passes whose order matters: "." elements first, then pairs of a name and "..", then what
// is left at the root or the end.
std::string NormalizePath(std::string_view path) {
    if (path.empty())
        return {};
    PathElements parts = Split(path);
    std::vector<std::string_view>& e = parts.elements;

    // With "." gone first, "a/./.." shows "a" and ".." as neighbours to the next pass.
    for (size_t i = 0; i < e.size();) {
        if (e[i] == ".")
            RemoveElements(e, i, 1);
        else
            ++i;
    }
    // In "a/b/../../c" the pair "b", ".." goes first; stepping back to "a" then finds the second
    // "..", and "c" remains.
    for (size_t i = 0; i + 1 < e.size();) {
        if (e[i] != ".." && !e[i].empty() && e[i + 1] == "..") {
            RemoveElements(e, i, 2);
            i = i > 0 ? i - 1 : 0; // the element before may now pair with a following ".."
        } else {
            ++i;
        }
    }
    // Nothing lies above the root directory, so "/../a" becomes "/a". A relative path keeps its
    // leading ".." elements.
    if (parts.rooted) {
        size_t leading = 0;
        while (leading < e.size() && e[leading] == "..")
            ++leading;
        e.erase(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(leading));
    }
    // "a/../../" has shrunk to "..", "" by now; dropping the empty element gives ".." instead of
    // "../".
    if (e.size() >= 2 && e.back().empty() && e[e.size() - 2] == "..")
        e.pop_back();

    std::string normal = JoinElements(parts.rooted, e);
    // "a/.." cancels out completely and must still name a folder, hence ".".
    return normal.empty() ? std::string(".") : normal;
}

// How many levels one element of the base adds to the way back up: a name needs one "..", a ".."
// takes one off.
int ClimbCount(std::string_view element) {
    if (element.empty() || element == ".")
        return 0;
    return element == ".." ? -1 : 1;
}

// An empty result means that no relative form exists. Neither path is normalized here, so "a/./b"
// and "a/b" share just their first element.
std::string RelativeForm(std::string_view base, std::string_view path) {
    const PathElements from = Split(base);
    const PathElements to = Split(path);
    if (from.rooted != to.rooted)
        return {};
    size_t common = 0;
    while (common < from.elements.size() && common < to.elements.size() &&
           from.elements[common] == to.elements[common])
        ++common;
    if (common == from.elements.size() && common == to.elements.size())
        return ".";
    // For the base "/p/q" and the path "/p/r/s.txt" one element is common and "q" costs one climb,
    // so the result is "..", "r", "s.txt".
    int climb = 0;
    for (size_t i = common; i < from.elements.size(); ++i)
        climb += ClimbCount(from.elements[i]);
    if (climb < 0)
        return {};
    // Covers paths that differ just by a trailing separator, such as "/p/q/" against "/p/q".
    if (climb == 0 && (common == to.elements.size() || to.elements[common].empty()))
        return ".";
    std::vector<std::string_view> relative(static_cast<size_t>(climb), "..");
    relative.insert(relative.end(), to.elements.begin() + static_cast<std::ptrdiff_t>(common),
                    to.elements.end());
    return JoinElements(false, relative);
}

} // namespace

std::string GetPathFileName(std::string_view path) {
    const size_t separator = path.find_last_of(kSeparators);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string GetParentPath(std::string_view path) {
    size_t relativeStart = 0;
    while (relativeStart < path.size() && IsSeparator(path[relativeStart]))
        ++relativeStart;
    if (relativeStart == path.size())
        return std::string(path);
    size_t end = path.find_last_of(kSeparators);
    // The last separator belongs to the root run, so "//file" gives "//" as written.
    if (end == std::string_view::npos || end < relativeStart)
        return std::string(path.substr(0, relativeStart));
    // Steps over the whole run of separators, so "a//b" gives "a" and not "a/".
    while (end > relativeStart && IsSeparator(path[end - 1]))
        --end;
    return std::string(path.substr(0, end));
}

std::string JoinPaths(std::string_view first, std::string_view second) {
    if (!second.empty() && IsSeparator(second[0]))
        return NormalizePath(second);
    std::string joined(first);
    // An empty first path gets no separator, since "/" before "x" would turn a relative path into
    // an absolute one.
    if (!first.empty() && !IsSeparator(first.back()))
        joined += kSeparator;
    joined += second;
    return NormalizePath(joined);
}

std::string MakeRelativePath(std::string_view base, std::string_view path) {
    if (base.empty())
        return std::string(path);
    std::string relative = RelativeForm(base, path);
    return relative.empty() ? std::string(path) : relative;
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
    if (extension.empty())
        return std::string(path);
    const size_t separator = path.find_last_of(kSeparators);
    const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    // The dot is searched in the last element alone, so the one in "dir.v2/model" is not taken for
    // the start of an extension.
    const std::string_view name = path.substr(nameStart);
    size_t stemEnd = path.size();
    if (name != "." && name != "..") {
        const size_t dot = name.rfind('.');
        // A dot at position 0 belongs to the name: ".setup" with "txt" becomes ".setup.txt".
        if (dot != std::string_view::npos && dot > 0)
            stemEnd = nameStart + dot;
    }
    std::string result(path.substr(0, stemEnd));
    if (extension[0] != '.')
        result += '.';
    result += extension;
    return result;
}

const char* GetFileExtension(const char* name) {
    if (name == nullptr || *name == '\0')
        return nullptr;
    const char* dot = std::strrchr(name, '.');
    // "name." gives an empty text rather than null, and "dir.v2/model" gives "v2/model" because
    // folders are not told apart.
    return dot != nullptr ? dot + 1 : nullptr;
}

std::string EscapePathForArgument(std::string_view text) {
    std::string escaped = AnsiToAsciiCharRefs(text);
    // Runs after the conversion to ASCII, on the complete text, so that each backslash in the
    // result is doubled once.
    StrReplace(escaped, "\\", "\\\\");
    return escaped;
}
