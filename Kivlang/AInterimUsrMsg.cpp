/*
 * Builds messages about model objects and handles each by its severity when Report is called.
 * InterimClassName supplies class names for such texts, with a fixed text for null.
 */
#include "Kivlang/AInterimUsrMsg.h"

#include "Kivlang/KivObjectGeneral.h"

#include "core/LogStream.h"

AInterimUsrMsg::AInterimUsrMsg(std::string messageClass, Kind kind, const KivObject* object,
                               const std::string& text)
    : std::runtime_error(text), m_messageClass(std::move(messageClass)), m_kind(kind), m_object(object) {}

void AInterimUsrMsg::Report() const {
    // The thrown copy carries the same object pointer, so a handler may follow it only while that
    // object exists.
    if (m_kind >= FatalError)
        throw *this;
    if (m_kind < ImportantNotice)
        return;
    // Only kinds 2 to 4 get here, so the last branch, LogInfo, means ImportantNotice.
    const LogLevel level = m_kind == Error ? LogError : m_kind == ImportantWarning ? LogWarning : LogInfo;
    LogStream(LogTargets::Kivlang.AtLevel(level)) << m_messageClass << " : " << what() << '\n';
}

std::string InterimClassName(const KivRuntimeClass* runtimeClass) {
    return runtimeClass != nullptr ? runtimeClass->GetClassName() : "'No Object'";
}

std::string InterimClassName(const KivObjectGeneral* object) {
    return object != nullptr ? InterimClassName(object->GetDynamicRuntimeClass()) : "'No Object'";
}
