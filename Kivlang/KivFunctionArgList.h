#pragma once
// KivFunctionArgList: the folder "ArgList" of an overload. Its value members are the overload's
// formal arguments, in member order: placeholders of the argument's class and shape that the
// overload's constructor creates.

#include "Kivlang/KivFunctionBase.h"
#include "Kivlang/KivPick.h"

#include <string>

class KivValue;

class KivFunctionArgList : public KivFunctionBase {
    KIV_RUNTIME_CLASS(KivFunctionArgList)

    using ArgumentPicker = KivPick<KivValue, KivPick_PickPolicy<KivValue>>;

    KivFunctionArgList(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The formal arguments, in member order.
    ArgumentPicker& GetArguments() { return *m_arguments; }

    // Appends the formal arguments to `text`, separated by ", ": each its type and its name
    // ("KivFloat[3] v"). The type is the data's type name with the shape text when the
    // argument's class is the data's own class, else the argument's class name.
    void ArgumentListText(std::string& text);

    // "Function argument".
    std::string GetShortDescription(const KivObject* stop, std::string_view suffix) const override;

private:
    ArgumentPicker* m_arguments; // owned by the folder's picker list
};
