/*
 * Looks up a class's member documentation by binary search, which works only while the class
 * tables stay sorted by name.
 */
#include "Kivlang/MemberDocTable.h"

#include <algorithm>

const MemberDocTable& GetMemberDocTable(std::string_view className) {
    static const MemberDocTable empty{0, nullptr};
    const std::span<const MemberDocClass> classes = GetMemberDocClasses();
    const auto found = std::lower_bound(
        classes.begin(), classes.end(), className,
        [](const MemberDocClass& documented, std::string_view name) { return documented.className < name; });
    // An undocumented name stops at the next greater class or the end, so equality is checked too.
    if (found == classes.end() || found->className != className)
        return empty;
    return found->table;
}
