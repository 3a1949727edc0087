// The object base's part of the class reference: the document frame, the accepted owners, the
// class operations and the entry of one member.

#include "Kivlang/KivObject.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/ClassRefXml.h"
#include "Kivlang/KivFolder.h"

#include <string>

namespace {

// A null descriptor gives an empty name, so a caller can pass on the result of a look-up unchecked
// and still get its element, just without content.
std::string ClassNameOf(const KivRuntimeClass* runtimeClass) {
    return runtimeClass != nullptr ? runtimeClass->GetClassName() : std::string();
}

// The script factory is asked first: a class with both factories counts as Creatable, one with
// only the internal factory as Abstract, and one with neither as Hidden.
const char* ClassTypeOf(const KivRuntimeClass& runtimeClass) {
    if (runtimeClass.GetScriptFactory() != nullptr)
        return "Creatable";
    if (runtimeClass.GetInternalFactory() != nullptr)
        return "Abstract";
    return "Hidden";
}

// The argument rows of an operation as the lines of a CDATA section: a line end before the
// first, each line "  -f --file=<hint> :  description" and a line end.
std::string ArgumentLines(const ClassOperationEntry& entry) {
    std::string lines;
    for (const ArgumentSpec& row : entry.GetArguments()) {
        // Holds for the first row only, since each row leaves text behind. An operation without
        // arguments therefore yields an empty string and no lone line end.
        if (lines.empty())
            lines += '\n';
        lines += "  -";
        lines += row.shortName.GetView();
        lines += " --";
        lines += row.longName.GetView();
        if (!row.valueHint.IsEmpty()) {
            lines += "=<";
            lines += row.valueHint.GetView();
            lines += '>';
        }
        lines += " :  ";
        lines += row.description.GetView();
        lines += '\n';
    }
    return lines;
}

} // namespace

// Leaves the Class element open, so that more content can follow inside it; WriteClassReferenceEnd
// must be called afterwards on the same object. Without a descriptor the XML declaration and the
// class facts are left out, but the owners and operations are still written.
void KivObject::WriteClassReference(std::ostream& out) {
    const KivRuntimeClass* runtimeClass = GetDynamicRuntimeClass();
    if (runtimeClass != nullptr) {
        WriteClassRefLine(out, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
        WriteClassRefLine(out, ClassRefTag("Class", true, true));
        WriteClassRefElement(out, "ClassName", runtimeClass->GetClassName());
        WriteClassRefElement(out, "ClassNameNonNumeric", "");
        WriteClassRefElement(out, "SourceFile", "");
        // The root class has no parent: the element stays empty.
        WriteClassRefElement(out, "ParentClass", ClassNameOf(runtimeClass->GetBaseClass()));
        WriteClassRefElement(out, "ClassType", ClassTypeOf(*runtimeClass));
        WriteClassRefElement(out, "Description", "");
    }

    WriteClassRefOpen(out, "AcceptedOwners");
    const AAcceptedOwners& owners = GetAcceptedOwners();
    for (std::size_t i = 0; i < owners.GetCount(); ++i) {
        WriteClassRefOpen(out, "AcceptedOwner");
        WriteClassRefElement(out, "ClassName", ClassNameOf(owners.GetClass(i)));
        WriteClassRefExpectation(out, {{"Derived", owners.IsOrDerived(i) ? "1" : "0"}}, owners.EntryText(i));
        WriteClassRefElement(out, "Description", "");
        WriteClassRefClose(out, "AcceptedOwner");
    }
    WriteClassRefClose(out, "AcceptedOwners");

    WriteClassRefOpen(out, "ClassOperations");
    AClassOperations* operations = GetOfferedClassOperations();
    for (int i = 0; i < operations->GetCount(); ++i) {
        const ClassOperationEntry& entry = *operations->GetAt(i);
        // An entry without a name ends the list even when the count goes further. The test stands
        // before the opening tag, so leaving the loop here keeps the tags paired.
        if (entry.name == nullptr)
            break;
        WriteClassRefOpen(out, "ClassOperation");
        WriteClassRefElement(out, "Name", entry.name->GetView());
        const std::string_view documentation =
            runtimeClass != nullptr ? runtimeClass->FindMemberDocumentation(entry.name->GetView(),
                                                                            KivMemberDocKind::ClassOperation)
                                    : std::string_view();
        WriteClassRefEscapedElement(out, "Description", EscapeXml(documentation));
        // The argument text is already a CDATA section at this point, so it takes the same writer
        // as the description, which has been escaped beforehand.
        WriteClassRefEscapedElement(out, "Arguments", ClassRefCData(ArgumentLines(entry)));
        WriteClassRefClose(out, "ClassOperation");
    }
    WriteClassRefClose(out, "ClassOperations");
}

// Repeats the test under which WriteClassReference opened the element. The two conditions must
// stay alike, or the closing tag loses its partner.
void KivObject::WriteClassReferenceEnd(std::ostream& out) {
    if (GetDynamicRuntimeClass() != nullptr)
        WriteClassRefClose(out, "Class");
}

void KivObject::WriteMemberReference(std::ostream& out, const KivObject* documented) {
    const MemberSpec& spec = GetMemberSpec();
    WriteClassRefElement(out, "ClassName", ClassNameOf(GetDynamicRuntimeClass()));
    // Access carries the init demand; the access level itself goes out further down as
    // ObjectAppearanceState.
    WriteClassRefElement(out, "Access", InitDemandName(static_cast<int>(spec.GetInitDemand())));
    WriteClassRefElement(out, "EvalMoment", EvaluationMomentName(static_cast<int>(spec.GetEvalMoment())));
    WriteClassRefEscapedElement(out, "Description", EscapeXml(GetMemberDescription(documented, "")));
    WriteClassRefElement(out, "ObjectAppearanceState", AccessLevelName(static_cast<int>(spec.GetAccess())));
    // Escaped once and used twice: a deprecated member repeats its note as the deprecation text,
    // while other members get that element empty.
    const std::string note = EscapeXml(spec.GetNote());
    WriteClassRefEscapedElement(out, "ObjectAppearanceStateNote", note);
    WriteClassRefEscapedElement(out, "DeprecationText",
                                spec.GetAccess() == AccessLevel::Deprecated ? note : std::string());
}

// Climbs the owners until a class documents the member, and the path grows at the front on the
// way. For c inside b inside a, the class of b is asked for "c", then the class of a for "b.c".
std::string KivObject::GetMemberDescription(const KivObject* stop, std::string_view suffix) const {
    const KivFolder* owner = GetOwner();
    if (owner == nullptr)
        return GetShortDescription(stop, suffix);
    std::string key(GetName().GetView());
    key += suffix;
    std::string text;
    if (const KivRuntimeClass* ownerClass = owner->GetDynamicRuntimeClass())
        text = ownerClass->FindMemberDocumentation(key, KivMemberDocKind::Member);
    // The owner is compared with the stop only after its class was asked, so the stop object's own
    // class still takes part. If that finds nothing either, the result is empty.
    if (!text.empty() || owner == stop)
        return text;
    std::string longer = ".";
    longer += GetName().GetView();
    longer += suffix;
    return owner->GetMemberDescription(stop, longer);
}
