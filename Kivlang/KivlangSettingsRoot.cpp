/*
 * Constructing the settings root creates its logging folder at once, so GetLogging has an object
 * to dereference from then on.
 */
#include "Kivlang/KivlangSettingsRoot.h"

#include "Kivlang/KivSettingsLogging.h"

KivlangSettingsRoot::KivlangSettingsRoot() {
    CreateLoggingFolder();
}

void KivlangSettingsRoot::CreateLoggingFolder() {
    m_logging =
        new KivSettingsLogging(this, ACollectedStr::Collect("Logging"),
                               MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    m_logging->SetRuntimeClass(KivSettingsLogging::GetRuntimeClass());
}
