/*
 * Writes the formal arguments of an overload as text, which KivFunction shows in its list of
 * supported uses. The argument picker is created with the folder, and its order gives the order of
 * the text.
 */
#include "Kivlang/KivFunctionArgList.h"

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

KivFunctionArgList::KivFunctionArgList(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunctionBase(owner, name, std::move(spec)), m_arguments(ArgumentPicker::Create(this)) {}

void KivFunctionArgList::ArgumentListText(std::string& text) {
    const int count = m_arguments->GetSize();
    for (int i = 0; i < count; ++i) {
        const KivValue* argument = m_arguments->GetAt(i);
        // Written before every argument but the first, so an empty list adds no text.
        if (i > 0)
            text += ", ";
        const KivRuntimeClass* runtimeClass = argument->GetDynamicRuntimeClass();
        const std::string className = runtimeClass != nullptr ? runtimeClass->GetClassName() : std::string();
        const AData* data = argument->GetData();
        // The shape is written only in this case. An argument whose class differs from its data's
        // type shows the class name alone, as does one without data.
        if (data != nullptr && className == data->GetTypeName()) {
            text += data->GetTypeName();
            data->GetDimensions()->ToString(text);
        } else {
            text += className;
        }
        text += ' ';
        text += argument->GetName().GetView();
    }
}

std::string KivFunctionArgList::GetShortDescription(const KivObject* stop, std::string_view suffix) const {
    return "Function argument";
}
