#pragma once
// What the drawing, font and number styles share: the checks, each of which refuses a member's
// value with a fatal message that names the style unit and the line of the check (so the same
// check reports the same place whichever model runs into it), and the copying of member data.

#include "Kivlang/CreateMember.h"

#include <initializer_list>
#include <utility>

class KivObject;
class KivSwitchVar;
class KivValue;

namespace stylesupport {

// Refuses the member with the general object error and the text.
[[noreturn]] void Refuse(const KivObject* member, const char* text, int line);
// Refuses the member's value as a number that must be greater than 0 (no upper bound).
[[noreturn]] void RefuseNotPositive(const KivObject* member, int line);
// Refuses the member's value as an integer that must be 0 or greater (no upper bound).
[[noreturn]] void RefuseNegative(const KivObject* member, int line);

// A member of the style as the styles make theirs: demand Optional, access Normal, evaluated at
// `moment`.
template <typename T>
T* StyleMember(KivFolder* owner, const char* name, EvalMoment moment = EvalMoment::Const) {
    return CreateMember<T>(owner, name, InitDemand::Optional, moment);
}
// The same for a scalar number or integer with its default.
template <typename T, typename N>
T* NumberMember(KivFolder* owner, const char* name, N value, EvalMoment moment = EvalMoment::Const) {
    T* member = StyleMember<T>(owner, name, moment);
    member->Data()[0] = value;
    return member;
}
// A switch member holding On or Off.
KivSwitchVar* SwitchMember(KivFolder* owner, const char* name, bool on,
                           EvalMoment moment = EvalMoment::Const);

// Assigns the data of the second value of each pair to the first, in the order given.
void CopyMemberData(std::initializer_list<std::pair<KivValue*, const KivValue*>> members);

} // namespace stylesupport
