#pragma once
// KivlangSettingsRoot: the settings root of the language core. It adds the folder "Logging"
// (see KivSettingsLogging) to the owner-less "Settings" folder; the standard class library and
// the user interface derive their roots from it and add their own members. The application
// builds its root before it reads the settings script into it.

#include "Kivlang/KivSettingsRootFolder.h"

class KivSettingsLogging;

class KivlangSettingsRoot : public KivSettingsRootFolder {
    KIV_RUNTIME_CLASS(KivlangSettingsRoot)

    // The root with its member "Logging" (Obligatory, Const, Normal).
    KivlangSettingsRoot();
    ~KivlangSettingsRoot() override = default;

    KivSettingsLogging& GetLogging() const { return *m_logging; }

protected:
    // Creates the "Logging" member and keeps it.
    void CreateLoggingFolder();

private:
    KivSettingsLogging* m_logging = nullptr; // owned as a member
};
