/*
 * Builds the common part of a function overload and writes its class reference entry. The
 * constructor makes the argument folder; subclasses then add formal arguments to it and supply the
 * return object, and WriteMemberReference reads both back.
 */
#include "Kivlang/KivMonoFunction.h"

#include "Kivlang/ClassRefXml.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivValue.h"

KivMonoFunction::KivMonoFunction(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunctionBase(owner, name, std::move(spec)),
      m_argList(
          new KivFunctionArgList(this, ACollectedStr::Collect("ArgList"),
                                 MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal))) {
    // The folder is made with plain new rather than CreateMember, so its class must be stamped
    // here; the kind tests consult that stamp first.
    m_argList->SetRuntimeClass(KivFunctionArgList::GetRuntimeClass());
}

// Defined here because the conversion to KivFolder needs the full class, which the header only
// declares.
KivFolder* KivMonoFunction::GetArgListFolder() const {
    return m_argList;
}

void KivMonoFunction::ArgumentListText(std::string& text) {
    m_argList->ArgumentListText(text);
}

std::string KivMonoFunction::GetShortDescription(const KivObject* stop, std::string_view suffix) const {
    return "Mono-function object.";
}

void KivMonoFunction::MarkReturnDataObject(KivObject& returnObject) {
    returnObject.GetMemberSpec().SetAccess(AccessLevel::Deprecated,
                                           "Hidden object for return-data management.");
}

void KivMonoFunction::WriteMemberReference(std::ostream& out, const KivObject* documented) {
    KivFunctionBase::WriteMemberReference(out, documented);
    WriteClassRefOpen(out, "MonoFunction");
    const KivValue* returned = GetReturnObject();
    // A return object without a class descriptor is written as "void" too, the same as no return
    // object.
    const KivRuntimeClass* returnClass = returned != nullptr ? returned->GetDynamicRuntimeClass() : nullptr;
    WriteClassRefElement(out, "ReturnValue", returnClass != nullptr ? returnClass->GetClassName() : "void");
    for (const KivObject* argument : m_argList->GetMembers()) {
        // Without a descriptor the argument still gets its ClassName element, left empty.
        const KivRuntimeClass* argumentClass = argument->GetDynamicRuntimeClass();
        // The argument stands on one line with its two elements.
        out << ClassRefTag("Argument", true) << ClassRefTag("ClassName", true)
            << (argumentClass != nullptr ? argumentClass->GetClassName() : std::string())
            << ClassRefTag("ClassName", false) << ClassRefTag("ObjectName", true)
            << argument->GetName().GetView() << ClassRefTag("ObjectName", false)
            << ClassRefTag("Argument", false) << std::endl;
    }
    WriteClassRefClose(out, "MonoFunction");
}
