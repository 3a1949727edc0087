#pragma once
// KivMessage: a message that a model raises itself. It writes its text to the output as a notice,
// a warning, an error or a fatal error (its Type) at up to three moments, each with its own
// switch: right after the object is built while the model tree is constructed
// (TriggerPreProcess, evaluated at once from the declaration), when the constants are evaluated
// (TriggerConst) and at every run-time evaluation (TriggerRuntime). A fatal message stops what
// is running like the system's own fatal errors.
//
// KivEnumMessageType: the type of such a message, one of the global constants MSG_Message,
// MSG_Warning, MSG_Error and MSG_ErrorFatal; a new value holds MSG_Message.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"
#include "KivStd/values/LanguageCast.h"
#include "Kivlang/KivSystemFolder.h"

class KivString;
class KivSwitchVar;

class KivEnumMessageType : public KivListedEnum<&KivEnumStates::KivEnumMessageType> {
    KIV_RUNTIME_CLASS(KivEnumMessageType)
    using KivListedEnum::KivListedEnum;

    // The class's state table.
    static const KivEnumStateTable& GetEnumStates() { return KivEnumStates::KivEnumMessageType(); }
};

class KivMessage : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivMessage)
    static KivMessage* DynamicCast(KivObject* object) { return LanguageCast<KivMessage>(object); }
    KivMessage(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Evaluates TriggerPreProcess from the model text at once; when it is On, Message and Type
    // follow the same way and the message is raised.
    void AfterDeclaredCreation() override;
    // The members of the moment, then the trigger of the moment: TriggerConst at Const,
    // TriggerRuntime at RuntimeVar.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // Reports the text of Message with the kind of Type (important notice, important warning,
    // error, fatal error); a fatal one is thrown. Nothing for a type none of the four.
    void Raise() const;

private:
    KivSwitchVar* m_triggerPreProcess;
    KivSwitchVar* m_triggerConst;
    KivSwitchVar* m_triggerRuntime;
    KivEnumMessageType* m_type;
    KivString* m_message;
};
