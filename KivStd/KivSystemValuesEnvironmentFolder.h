#pragma once
// System.Environment: texts about the environment Kivano runs in (the machine's host name, the
// user account's name and the Python home folders), filled at the Const moment of each load.

#include "Kivlang/KivSystemFolder.h"

#include <string>

class KivStringVar;

class KivSystemValuesEnvironmentFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesEnvironmentFolder)
    KivSystemValuesEnvironmentFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At Const: sets MachineHostName, MachineUserName, KivanoPathPythonHome and
    // KivanoPathPluginPythonHome, in member order. Nothing at other moments.
    bool MomentHook(EvalMoment moment) override;

    // The Python home folders the texts report when there is no application object (which keeps
    // the homes of each load itself); empty until they are named.
    static void SetPythonHomes(std::string pythonHome, std::string pluginPythonHome);

private:
    KivStringVar* m_hostName;
    KivStringVar* m_userName;
    KivStringVar* m_pythonHome;
    KivStringVar* m_pluginPythonHome;
};
