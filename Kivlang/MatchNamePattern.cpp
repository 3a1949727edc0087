#include "Kivlang/MatchNamePattern.h"

#include <vector>

// The rule, read from the left: a used-up pattern matches a used-up name only; a used-up name
// matches no remaining pattern; "?" or an equal character consumes one character of each; a "*"
// that is the pattern's last character matches the rest of the name; any other "*" matches when
// the rest of the pattern matches some non-empty tail of the name. Tried naively that backtracks
// exponentially on patterns with many stars, so the tails are tabled instead: one column per
// pattern position, computed from the end of the pattern towards its start.
bool MatchNamePattern(std::string_view name, std::string_view pattern) {
    const std::size_t n = name.size();
    const std::size_t m = pattern.size();
    if (pattern.find('*') == std::string_view::npos) {
        if (n != m)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (pattern[i] != '?' && pattern[i] != name[i])
                return false;
        }
        return true;
    }

    // next[i]: does pattern[j + 1..] match name[i..]; anyTail[i]: does it match some name[k..]
    // with i <= k < n.
    std::vector<char> next(n + 1, 0);
    std::vector<char> current(n + 1, 0);
    std::vector<char> anyTail(n + 1, 0);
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
        next.swap(current);
    }
    return next[0] != 0;
}
