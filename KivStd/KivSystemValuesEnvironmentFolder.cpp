/*
 * Creates four text members and fills them when the Const moment arrives, not in the constructor,
 * so each load reads the host, the account and the homes again. Host and user names come from
 * POSIX calls through small helpers that end in an empty text when nothing is found. The Python
 * homes come from the application object or, without one, from two file-wide strings that
 * SetPythonHomes replaces for all folders at once.
 */
#include "KivStd/KivSystemValuesEnvironmentFolder.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace {

std::string g_pythonHome;
std::string g_pluginPythonHome;

KivStringVar* Text(KivFolder* owner, const char* name) {
    return CreateMember<KivStringVar>(owner, name, InitDemand::Denied, EvalMoment::Const);
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it was
    // cut.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string UserName() {
    // Looks up the effective user, and asks USER only when the account has no entry or no name.
    if (const passwd* account = getpwuid(geteuid()); account != nullptr && account->pw_name != nullptr)
        return account->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

void SetText(KivStringVar& value, const std::string& text) {
    value.SetStringAt(ACollectedStr::Collect(text), 0);
}

} // namespace

KivSystemValuesEnvironmentFolder::KivSystemValuesEnvironmentFolder(KivFolder* owner,
                                                                   const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)), m_hostName(Text(this, "MachineHostName")),
      m_userName(Text(this, "MachineUserName")), m_pythonHome(Text(this, "KivanoPathPythonHome")),
      m_pluginPythonHome(Text(this, "KivanoPathPluginPythonHome")) {}

bool KivSystemValuesEnvironmentFolder::MomentHook(EvalMoment moment) {
    if (moment != EvalMoment::Const)
        return false;
    SetText(*m_hostName, HostName());
    SetText(*m_userName, UserName());
    // The homes that the application found for this load, else those named here.
    const KivlangApp* app = KivlangApp::GetApp();
    SetText(*m_pythonHome, app != nullptr ? app->GetPythonHome() : g_pythonHome);
    SetText(*m_pluginPythonHome, app != nullptr ? app->GetPluginPythonHome() : g_pluginPythonHome);
    return true;
}

void KivSystemValuesEnvironmentFolder::SetPythonHomes(std::string pythonHome, std::string pluginPythonHome) {
    g_pythonHome = std::move(pythonHome);
    g_pluginPythonHome = std::move(pluginPythonHome);
}
