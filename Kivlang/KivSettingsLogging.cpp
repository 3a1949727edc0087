/*
 * Gives the two logging settings their defaults and hands them to readers as plain values: a
 * number copied out of the member's data and a string of its own.
 */
#include "Kivlang/KivSettingsLogging.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"

KivSettingsLogging::KivSettingsLogging(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_enableCrashDumpLog(
          KivIntVar::CreateMember(this, "EnableCrashDumpLog", InitDemand::Obligatory, EvalMoment::Const)),
      m_activeLogs(KivStringVar::CreateMember(this, "ActiveLogs", InitDemand::Optional, EvalMoment::Const)) {
    m_enableCrashDumpLog->GetData()->SetInt(0, 0);
    m_activeLogs->SetStringAt(ACollectedStr::Collect(""), 0);
}

std::int32_t KivSettingsLogging::GetEnableCrashDumpLogValue() const {
    int value = 0;
    m_enableCrashDumpLog->GetData()->GetInt(&value, 0);
    return value;
}

std::string KivSettingsLogging::GetActiveLogsText() const {
    return std::string(m_activeLogs->GetStringAt(0).GetView());
}

std::int32_t GetAppCrashDumpSetting() {
    KivlangApp* app = KivlangApp::GetApp();
    // A missing application and a root of another class both end as nullptr here, so the caller
    // gets 0, the same answer as a setting left at its default.
    auto* root = app != nullptr ? dynamic_cast<KivlangSettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return root != nullptr ? root->GetLogging().GetEnableCrashDumpLogValue() : 0;
}
