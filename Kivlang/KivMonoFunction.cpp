#include "Kivlang/KivMonoFunction.h"

#include "Kivlang/KivFunctionArgList.h"

KivMonoFunction::KivMonoFunction(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunctionBase(owner, name, std::move(spec)),
      m_argList(
          new KivFunctionArgList(this, ACollectedStr::Collect("ArgList"),
                                 MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal))) {
    m_argList->SetRuntimeClass(KivFunctionArgList::GetRuntimeClass());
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
