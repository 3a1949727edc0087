/*
 * Builds the fatal messages with which the styles refuse a member's value, and makes and copies
 * member data for them. The refusing functions differ only in the message they build; all of them
 * end in ReportFatal and do not return, so a caller needs no code for the time after a refusal.
 */
#include "KivStd/styles/StyleSupport.h"

#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"

#include <stdexcept>

namespace {

// The unit that the style checks report as their place.
constexpr const char* kStyleUnit = "KivStd/KivStyle";

// Being a template, it keeps the message's concrete class, so the throw does not cut it down to a
// base class.
template <typename Message> [[noreturn]] void ReportFatal(const Message& message, int line) {
    message.Report(kStyleUnit, line);
    // A fatal message throws when reported; this is never reached.
    throw message;
}

} // namespace

namespace stylesupport {

void Refuse(const KivObject* member, const char* text, int line) {
    ReportFatal(KivErrorInObject_IncompleteCodedError(member, text, AUsrIO::FatalError), line);
}

void RefuseNotPositive(const KivObject* member, int line) {
    ReportFatal(AErrorInObject_FloatValueOutOfRange(member, 0.0, false, false, 0.0, false, true), line);
}

void RefuseNegative(const KivObject* member, int line) {
    ReportFatal(AErrorInObject_IntegerValueOutOfRange(member, 0, true, false, 0, false, true), line);
}

KivSwitchVar* SwitchMember(KivFolder* owner, const char* name, bool on, EvalMoment moment) {
    auto* member = StyleMember<KivSwitchVar>(owner, name, moment);
    member->SetOn(on);
    return member;
}

// Both pointers of a pair are dereferenced unchecked, so put-off members must have been made
// before the call.
void CopyMemberData(std::initializer_list<std::pair<KivValue*, const KivValue*>> members) {
    for (const auto& [to, from] : members)
        to->GetData()->Assign(*from->GetData());
}

} // namespace stylesupport
