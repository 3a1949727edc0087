#include "Kivlang/MemberDocTable.h"

// Kivano's classes carry no member documentation of their own yet: every class of the class
// table answers the empty table until the documentation data joins the build.
const MemberDocTable& GetMemberDocTable(std::string_view className) {
    static const MemberDocTable empty{0, nullptr};
    return empty;
}
