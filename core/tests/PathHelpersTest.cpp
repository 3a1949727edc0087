/*
 * Checks the path helpers with tables of hand-picked cases and, for joining and relative paths,
 * against std::filesystem on every short path that AllPaths generates. The tables cover what the
 * library cannot confirm, such as backslashes as separators and paths returned as written. The
 * generated paths cover combinations of dots, empty elements and separators that a table would
 * miss.
 */
#include "core/PathHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The library is asked about '/' alone, so backslashes are turned into slashes before a path is
// handed to it.
std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// An empty path answers false here, so it is still compared with the library.
bool OnlySeparators(const std::string& path) {
    return !path.empty() && path.find_first_not_of("/\\") == std::string::npos;
}

// Every path of up to maxElements elements drawn from the tokens, joined by the separators,
// with and without a leading separator.
std::vector<std::string> AllPaths(const std::vector<std::string>& tokens,
                                  const std::vector<std::string>& separators, size_t maxElements) {
    std::vector<std::string> paths;
    // The single empty prefix lets the first round run once over the tokens; later rounds extend
    // the paths of the round before.
    std::vector<std::string> current = {""};
    for (size_t length = 1; length <= maxElements; ++length) {
        std::vector<std::string> next;
        for (const std::string& prefix : current)
            for (const std::string& token : tokens) {
                // A first element has no separator before it. Leading separators are added further
                // down, to finished paths only, so that they do not get into the prefixes of the
                // next round.
                if (length == 1) {
                    next.push_back(token);
                    continue;
                }
                for (const std::string& separator : separators)
                    next.push_back(prefix + separator + token);
            }
        current = next;
        // A lead is used only if it is among the separators, apart from the empty one, which is
        // always used. With "/" alone each path therefore appears twice, with both separators
        // three times.
        for (const std::string& path : current)
            for (const std::string& lead : std::vector<std::string>{"", "/", "\\"})
                if (std::find(separators.begin(), separators.end(), lead) != separators.end() || lead.empty())
                    paths.push_back(lead + path);
    }
    return paths;
}

} // namespace

TEST(PathHelpers, FileNameAndParent) {
    struct Case {
        std::string path, fileName, parent;
    };
    // The parent loses the whole run of separators before the name, so "a/b//" gives "a/b". A run
    // at the very start is the root and stays as written, as in "//".
    const Case cases[] = {
        {"/dir/", "", "/dir"},
        {"/dir/file.kiv", "file.kiv", "/dir"},
        {"a/b", "b", "a"},
        {"a\\b", "b", "a"},
        {"a/b\\c", "c", "a/b"},
        {"a\\\\b", "b", "a"},
        {"file", "file", ""},
        {"/file", "file", "/"},
        {"\\file", "file", "\\"},
        {"/", "", "/"},
        {"//", "", "//"},
        {"", "", ""},
        {"D:file", "D:file", ""}, // a drive letter is an ordinary part of the name
        {"D:\\dir\\", "", "D:\\dir"},
        {"a/b//", "", "a/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPathFileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(GetParentPath(c.path), c.parent) << c.path;
    }
}

TEST(PathHelpers, JoinInBothSeparatorStyles) {
    struct Case {
        std::string first, second, joined;
    };
    // Results are written with '/' whatever the input used. An absolute second path replaces the
    // first, but a drive letter does not make a path absolute: "D:\x" is appended like any other
    // name.
    const Case cases[] = {
        {"/a", "../b", "/b"},
        {"\\a", "..\\b", "/b"},
        {"/a", "/x", "/x"},
        {"/a/b", "\\x", "/x"},
        {"a/./b", "c", "a/b/c"},
        {"a\\.\\b", "c", "a/b/c"},
        {"a/", "b", "a/b"},
        {"a\\", "b", "a/b"},
        {"", "b", "b"},
        {"a", "", "a/"},
        {"", "", ""},
        {"/", "x", "/x"},
        {"/models/leg", "../data//x.txt", "/models/data/x.txt"},
        {"a/b", "../../..", ".."},
        {"/a/b", "../../..", "/"},
        {"a", "..", "."},
        {"D:", "x", "D:/x"},
        {"C:\\data", "D:\\x", "C:/data/D:/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPaths(c.first, c.second), c.joined) << c.first << " + " << c.second;
}

TEST(PathHelpers, NormalForm) {
    // A final "." or ".." leaves a trailing slash after a remaining name ("a/b/.." gives "a/"),
    // but a result that ends in ".." has none. Climbing above the root stops there, while a
    // relative path keeps its surplus "..".
    const std::pair<std::string, std::string> cases[] = {
        {"a/./b", "a/b"},
        {"./a", "a"},
        {"a/.", "a/"},
        {".", "."},
        {"./", "."},
        {"a/..", "."},
        {"a/../", "."},
        {"a/b/..", "a/"},
        {"a/b/../", "a/"},
        {"a/../b", "b"},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"/../a", "/a"},
        {"/..", "/"},
        {"/../", "/"},
        {"//a//b//", "/a/b/"},
        {"../", ".."},
        {"..\\..\\", "../.."},
        {"/./", "/"},
        {"a/./../b", "b"},
        {"a/b/../../..", ".."},
        {"x\\y\\..\\..\\z", "z"},
        {"///", "/"},
    };
    // Joining onto an empty first path adds nothing, so the result shows the normalisation alone.
    for (const auto& [path, normal] : cases)
        EXPECT_EQ(JoinPaths("", path), normal) << path;
}

TEST(PathHelpers, JoinAgreesWithTheStandardLibraryOnEveryShortPath) {
    // The standard library's lexical operations follow the same rules with '/' alone; only a
    // path of separators alone, which it keeps as written, is left out.
    const std::vector<std::string> paths = AllPaths({"a", "b", ".", "..", ""}, {"/", "\\"}, 4);
    // Guards against a generator that yields too little. Five tokens and two separators give 5 +
    // 50 + 500 + 5000 = 5555 paths, times three leads 16665.
    ASSERT_GT(paths.size(), 10000u);
    for (const std::string& path : paths) {
        if (OnlySeparators(path))
            continue;
        const std::string expected = std::filesystem::path(WithSlashes(path)).lexically_normal().string();
        ASSERT_EQ(JoinPaths("", path), expected) << path;
    }
    // Kept to two elements because every path meets every other: 3 + 18 = 21 paths with three
    // leads are 63, thus 3969 pairs.
    const std::vector<std::string> pairs = AllPaths({"a", "..", "."}, {"/", "\\"}, 2);
    for (const std::string& first : pairs)
        for (const std::string& second : pairs) {
            // The library's operator/ also lets an absolute right side replace the left one, so it
            // can serve as the model for whole joins.
            const std::filesystem::path joined =
                std::filesystem::path(WithSlashes(first)) / std::filesystem::path(WithSlashes(second));
            ASSERT_EQ(JoinPaths(first, second), joined.lexically_normal().string())
                << first << " + " << second;
        }
}

TEST(PathHelpers, RelativePaths) {
    struct Case {
        std::string base, path, relative;
    };
    // The result climbs once for each base element beyond the common start, then descends: from
    // "/p/q" to "/p/r/s.txt" only "/p" is shared, so one ".." leads to "r/s.txt". An empty base
    // returns the path untouched, backslashes included.
    const Case cases[] = {
        {"/p/q", "/p/r/s.txt", "../r/s.txt"},
        {"\\p\\q", "/p/r/s.txt", "../r/s.txt"},
        {"/p", "x/y", "x/y"}, // one absolute, one relative: the path itself
        {"p", "/x", "/x"},
        {"/P/q", "/p/q/x", "../../p/q/x"}, // letter case counts
        {"", "a\\b", "a\\b"},
        {"/p/q", "/p/q", "."},
        {"/p/q/", "/p/q", "."},
        {"/p/q", "/p/q/", "."},
        {"/a/b", "/a", ".."},
        {"/a", "/a/b/", "b/"},
        {"/a/../..", "/x", "/x"}, // the base climbs out: the path itself
        {"a/..", "x", "x"},
        {"models/leg", "models/leg/data/x.txt", "data/x.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRelativePath(c.base, c.path), c.relative) << c.base << " -> " << c.path;

    const std::vector<std::string> paths = AllPaths({"a", "b", "..", ".", ""}, {"/"}, 3);
    for (const std::string& base : paths)
        for (const std::string& path : paths) {
            if (OnlySeparators(base) || OnlySeparators(path))
                continue;
            const std::string relative = std::filesystem::path(path).lexically_relative(base).string();
            // The library answers with an empty path when no relative one exists, where
            // MakeRelativePath returns its input. An empty base is handled apart because the
            // library would rebuild the path, turning "a//b" into "a/b".
            const std::string expected = base.empty() || relative.empty() ? path : relative;
            ASSERT_EQ(MakeRelativePath(base, path), expected) << base << " -> " << path;
        }
}

TEST(PathHelpers, Extensions) {
    struct Case {
        std::string path, extension, result;
    };
    // Only a dot inside the file name counts, and a dot that starts the name does not begin an
    // extension. The new extension may come with or without its dot, and an empty one leaves the
    // path unchanged.
    const Case cases[] = {
        {"a.txt", "kiv", "a.kiv"},
        {".hidden", ".x", ".hidden.x"},
        {"a.txt", "", "a.txt"},
        {"dir.d/file", "x", "dir.d/file.x"},
        {"dir\\a.txt", "kiv", "dir\\a.kiv"},
        {"name.", "x", "name.x"},
        {"..", "x", "...x"},
        {"a.b.c", ".d", "a.b.d"},
        {"dir/", "kiv", "dir/.kiv"},
        {"file:1.txt", "kiv", "file:1.kiv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceExtension(c.path, c.extension), c.result) << c.path << " / " << c.extension;

    const char* withFolder = "dir.old\\file";
    // The result points into the argument, here just past the dot at index 3, so it is valid only
    // as long as that text. The backslash does not end the search for the dot.
    EXPECT_EQ(GetFileExtension(withFolder), withFolder + 4);
    // A final dot gives an empty extension, which callers can tell from the null pointer for a
    // name without a dot.
    EXPECT_STREQ(GetFileExtension("name."), "");
    EXPECT_STREQ(GetFileExtension("a.b.c"), "c");
    EXPECT_EQ(GetFileExtension("name"), nullptr);
    EXPECT_EQ(GetFileExtension(""), nullptr);
    EXPECT_EQ(GetFileExtension(nullptr), nullptr);
}

TEST(PathHelpers, EscapePathForArgument) {
    // Backslashes are doubled and non-ASCII characters become decimal references: the UTF-8 bytes
    // C3 A9 are U+00E9, written "&#233;". A reference already in the text is kept and not escaped
    // again.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\a\\b", "C:\\\\a\\\\b"},
        {"/home/\xc3\xa9t\xc3\xa9/m.kiv", "/home/&#233;t&#233;/m.kiv"},
        {"x&#228;\\", "x&#228;\\\\"},
        {"a&#;b", "a&#;b"}, // a malformed reference stays as written
        {"", ""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(EscapePathForArgument(text), escaped) << text;
}
