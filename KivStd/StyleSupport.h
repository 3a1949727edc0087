#pragma once
// What the drawing, font and number styles share: the checks, each of which refuses a member's
// value with a fatal message that names the style unit and the line of the check (so the same
// check reports the same place whichever model runs into it), and the copying of member data.

#include <initializer_list>
#include <utility>

class KivObject;
class KivValue;

namespace stylecheck {

// Refuses the member with the general object error and the text.
[[noreturn]] void Refuse(const KivObject* member, const char* text, int line);
// Refuses the member's value as a number that must be greater than 0 (no upper bound).
[[noreturn]] void RefuseNotPositive(const KivObject* member, int line);
// Refuses the member's value as an integer that must be 0 or greater (no upper bound).
[[noreturn]] void RefuseNegative(const KivObject* member, int line);

// Assigns the data of the second value of each pair to the first, in the order given.
void CopyMemberData(std::initializer_list<std::pair<KivValue*, const KivValue*>> members);

} // namespace stylecheck
