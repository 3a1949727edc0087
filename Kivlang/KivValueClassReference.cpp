// The values' part of the class reference: the states of an enumeration and the default value
// of a member.

#include "Kivlang/KivValue.h"

#include "Kivlang/ClassRefXml.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"

// Values of other classes end after the inherited part. An enumeration gets its EnumStates element
// even without data or states; it is then empty.
void KivValue::WriteClassReference(std::ostream& out) {
    KivRealObject::WriteClassReference(out);
    if (!IsDerivedFrom(KivEnum::GetRuntimeClass()))
        return;
    const KivRuntimeClass* runtimeClass = GetDynamicRuntimeClass();
    const AData* data = GetData();
    const KivEnumStateTable* states = data != nullptr ? data->GetEnumStates() : nullptr;
    WriteClassRefOpen(out, "EnumStates");
    if (states != nullptr) {
        for (const KivEnumState* state : *states) {
            // A null entry ends the state list early, so nothing behind it is written.
            if (state == nullptr)
                break;
            const std::string_view name = state->GetName().GetView();
            WriteClassRefOpen(out, "EnumState");
            WriteClassRefElement(out, "Name", name);
            const std::string_view documentation =
                runtimeClass != nullptr
                    ? runtimeClass->FindMemberDocumentation(name, KivMemberDocKind::EnumerationState)
                    : std::string_view();
            // A state without documentation, or a value without a runtime class, still gets a
            // Description, with empty text.
            WriteClassRefEscapedElement(out, "Description", EscapeXml(documentation));
            WriteClassRefClose(out, "EnumState");
        }
    }
    WriteClassRefClose(out, "EnumStates");
}

// DefaultValuesData carries the definition text in every case, while DefaultValues carries it only
// when the data has elements. With an element count of 0, DefaultValues reads "Dependent", quotes
// included, and DefaultValuesData still holds whatever GetDefinitionText returned.
void KivValue::WriteMemberReference(std::ostream& out, const KivObject* documented) {
    KivRealObject::WriteMemberReference(out, documented);
    ModelTextOptions options;
    options.value = 1;
    options.numberStyle = KivlangAppDefaults::GetNumberStyle();
    const std::string text = GetDefinitionText(options);
    const AData* data = GetData();
    const bool hasElements = data != nullptr && data->GetCount() > 0;
    WriteClassRefElement(out, "DefaultValues", hasElements ? text : std::string("\"Dependent\""));
    WriteClassRefElement(out, "DefaultValuesData", text);
}
