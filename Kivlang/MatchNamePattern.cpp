#include "Kivlang/MatchNamePattern.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Whether the leading characters of the name match a pattern without stars.
bool MatchesPlainly(std::string_view name, std::string_view pattern) {
    if (name.size() < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i])
            return false;
    }
    return true;
}

} // namespace

// The rule, read from the left: a used-up pattern matches a used-up name only; a used-up name
// matches no remaining pattern; "?" or an equal character consumes one character of each; a "*"
// that is the pattern's last character matches the rest of the name; any other "*" matches when
// the rest of the pattern matches some non-empty tail of the name. Tried naively that backtracks
// exponentially on patterns with many stars, so the tails are tabled instead: one column per
// pattern position, computed from the end of the pattern towards its start.
bool MatchNamePattern(std::string_view name, std::string_view pattern) {
    // Up to the first star the rule is a plain comparison.
    const std::size_t firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos)
        return name.size() == pattern.size() && MatchesPlainly(name, pattern);
    if (!MatchesPlainly(name, pattern.substr(0, firstStar)))
        return false;
    name.remove_prefix(firstStar);
    pattern.remove_prefix(firstStar);
    const std::size_t n = name.size();
    const std::size_t m = pattern.size();

    // next[i]: does pattern[j + 1..] match name[i..]; anyTail[i]: does it match some name[k..]
    // with i <= k < n. Names are short, so the three columns usually live on the stack.
    constexpr std::size_t kStackColumn = 64;
    char stackColumns[3][kStackColumn];
    std::vector<char> heapColumns;
    char* next = stackColumns[0];
    char* current = stackColumns[1];
    char* anyTail = stackColumns[2];
    if (n + 1 > kStackColumn) {
        heapColumns.resize(3 * (n + 1));
        next = heapColumns.data();
        current = next + (n + 1);
        anyTail = current + (n + 1);
    }
    std::fill(next, next + n, char{0});
    next[n] = 1; // the empty pattern matches the empty name only
    for (std::size_t j = m; j-- > 0;) {
        anyTail[n] = 0;
        for (std::size_t i = n; i-- > 0;)
            anyTail[i] = static_cast<char>(next[i] || anyTail[i + 1]);
        const char p = pattern[j];
        current[n] = 0; // the name is used up, the pattern is not
        for (std::size_t i = 0; i < n; ++i) {
            if (p == '?' || p == name[i])
                current[i] = next[i + 1];
            else if (p == '*')
                current[i] = static_cast<char>(j + 1 == m || anyTail[i]);
            else
                current[i] = 0;
        }
        std::swap(next, current);
    }
    return next[0] != 0;
}
