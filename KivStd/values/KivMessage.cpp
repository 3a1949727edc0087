/*
 * Raises a model's own message when one of its three triggers is On. AfterDeclaredCreation handles
 * the pre-process trigger once the object is built, and EvaluateMembersAtMoment the other two as
 * their moments are evaluated. Both end in Raise, which only reads the stored data, so Message and
 * Type must be evaluated before it.
 */
#include "KivStd/values/KivMessage.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <array>
#include <string>
#include <utility>

namespace {

KivSwitchVar* Trigger(KivFolder* owner, const char* name, EvalMoment moment) {
    auto* trigger = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, moment);
    // Off until the model says otherwise, so a bare declaration raises nothing.
    trigger->SetOn(false);
    return trigger;
}

} // namespace

KivMessage::KivMessage(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)),
      m_triggerPreProcess(Trigger(this, "TriggerPreProcess", EvalMoment::Const)),
      m_triggerConst(Trigger(this, "TriggerConst", EvalMoment::Const)),
      m_triggerRuntime(Trigger(this, "TriggerRuntime", EvalMoment::RuntimeVar)),
      m_type(CreateMember<KivEnumMessageType>(this, "Type", InitDemand::Optional, EvalMoment::Const)),
      m_message(CreateMember<KivStringVar>(this, "Message", InitDemand::Optional, EvalMoment::Const)) {
    // The type holds the data of the global MSG_Message: one element.
    const KivEnumStateTable& states = KivEnumMessageType::GetEnumStates();
    if (!states.empty() && states.front() != nullptr)
        m_type->Data().Assign(states.front()->Data());
}

void KivMessage::AfterDeclaredCreation() {
    KivSystemFolder::AfterDeclaredCreation();
    m_triggerPreProcess->EvaluateAsPreprocessorVariable();
    if (!m_triggerPreProcess->IsOn())
        return;
    // Raise would otherwise report the text and type that the constructor left.
    m_message->EvaluateAsPreprocessorVariable();
    m_type->EvaluateAsPreprocessorVariable();
    Raise();
}

std::uint32_t KivMessage::EvaluateMembersAtMoment(EvalMoment moment) {
    // The triggers are members too, so the base call must run before they are tested.
    const std::uint32_t answer = KivSystemFolder::EvaluateMembersAtMoment(moment);
    if ((moment == EvalMoment::Const && m_triggerConst->IsOn()) ||
        (moment == EvalMoment::RuntimeVar && m_triggerRuntime->IsOn()))
        Raise();
    return answer;
}

void KivMessage::Raise() const {
    const std::string text(m_message->Data().GetCount() > 0 ? m_message->GetStringAt(0).GetView() : "");
    // Paired by index with the state table, so the order must match it: the state at index 2 is
    // reported with kinds[2], an error.
    static constexpr std::array<AUsrIO::MessageKind, 4> kinds = {
        AUsrIO::ImportantNotice, AUsrIO::ImportantWarning, AUsrIO::Error, AUsrIO::FatalError};
    const KivEnumStateTable& states = KivEnumMessageType::GetEnumStates();
    // Null when Type has no element; the loop then reports nothing, even if a table entry is null
    // as well.
    KivEnumState* type = m_type->Data().GetCount() > 0 ? m_type->Data()[0] : nullptr;
    for (std::size_t i = 0; i < states.size() && i < kinds.size(); ++i)
        if (type != nullptr && states[i] == type) {
            KivErrorInObject_IncompleteCodedError(this, text.c_str(), kinds[i]).Report(__FILE__, __LINE__);
            return;
        }
}
