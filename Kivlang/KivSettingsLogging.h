#pragma once
// KivSettingsLogging: the "Logging" folder of the settings script, with the two switches of
// Kivano's diagnostics:
//
//   Settings.Logging.ActiveLogs          the logger's configuration text, for example
//                                        "KIN+MATH=DEBUG, ALL=W"; empty: no log sinks
//   Settings.Logging.EnableCrashDumpLog  1: loads, operations, class operations and user
//                                        commands run without their catch-all handlers, so that
//                                        an unexpected exception ends in a crash dump
//
// The application shell hands ActiveLogs to the logger after it has read the settings. Only
// the system creates the folder; a model cannot declare one.

#include "Kivlang/KivFolder.h"

#include <cstdint>
#include <string>

class KivIntVar;
class KivStringVar;

class KivSettingsLogging : public KivFolder {
    KIV_RUNTIME_CLASS(KivSettingsLogging)

    // The folder with EnableCrashDumpLog (Obligatory, Const, Normal) at 0 and ActiveLogs
    // (Optional, Const, Normal) at the empty text, both scalars.
    KivSettingsLogging(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivSettingsLogging() override = default;

    KivIntVar& GetEnableCrashDumpLog() const { return *m_enableCrashDumpLog; }
    KivStringVar& GetActiveLogs() const { return *m_activeLogs; }

    // The values as their readers take them.
    std::int32_t GetEnableCrashDumpLogValue() const;
    std::string GetActiveLogsText() const;

private:
    KivIntVar* m_enableCrashDumpLog; // owned as a member
    KivStringVar* m_activeLogs;      // owned as a member
};

// The EnableCrashDumpLog setting of the running application (0 without an application or
// settings).
std::int32_t GetAppCrashDumpSetting();
