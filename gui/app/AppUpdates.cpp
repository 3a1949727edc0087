/*
 * Decides when to ask the update server, asks it, and turns the answer into a dialog, a web page
 * or a new date. CheckForUpdates is bound to the date file: IsUpdateCheckDue reads it and
 * SetNextUpdateCheck rewrites it according to the answer. RunUpdateNotifier asks at once and
 * neither reads nor writes that date. Both end in OpenVersionsPage when there is a page to show,
 * and both log exceptions instead of passing them on.
 */
#include "gui/app/AppUpdates.h"

#include "gui/app/AppFolders.h"

#include "gui/kit/UpdateCheckerDialogs.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/UpdateCheck.h"

#include "core/LogSystem.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

void LogRetry() {
    LogSystem::Instance().Log("SYSTEM", "UpdateCheck did not run correctly, will retry later.\n", LogInfo);
}

// Opens the page of the available versions; a failure is shown with its reason.
void OpenVersionsPage(const std::string& page) {
    std::string text;
    // Without a page nothing is opened; code 2 goes straight to the formatter, and the message
    // then names the check address in place of the page.
    const int code = page.empty() ? 2 : ShellOpen(page);
    if (!FormatShellExecuteError(text, code, "Update Notifier is not available.",
                                 page.empty() ? GetUpdateCheckUrl() : page))
        ShowMessageBox(text);
}

} // namespace

std::string AppUpdates::GetNextUpdateCheckFilePath() const {
    if (m_folders.GetLocalDataFolder().empty())
        return {};
    return (std::filesystem::path(m_folders.GetLocalDataFolder()) / "NextZRTUpdateCheckTime.txt").string();
}

// Anything that keeps the date from being read, such as a missing file or an exception, counts as
// due. An empty path does too, which is why CheckForUpdates tests the folder first.
bool AppUpdates::IsUpdateCheckDue() const {
    try {
        std::ifstream file(GetNextUpdateCheckFilePath(), std::ios::binary);
        if (!file)
            return true;
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return IsUpdateCheckDueText(text, std::time(nullptr));
    } catch (const std::exception&) {
        return true;
    }
}

void AppUpdates::SetNextUpdateCheck(int days) const {
    std::ofstream file(GetNextUpdateCheckFilePath(), std::ios::binary | std::ios::trunc);
    if (file)
        file << FormatNextUpdateCheck(std::time(nullptr), days);
    // Catches a failed open as well as a failed write, since both leave the stream in a failed
    // state.
    if (!file)
        LogSystem::Instance().Log("SYSTEM", "Unable to set next Updater check date.\n", LogInfo);
}

void AppUpdates::CheckForUpdates() {
    // Without the program's folders (an application object that was not started) there is no
    // date file, and no check.
    if (m_folders.GetLocalDataFolder().empty())
        return;
    try {
        if (!IsUpdateCheckDue())
            return;
        LogSystem::Instance().Log("SYSTEM", "Checking for updates\n", LogInfo);
        const UpdateServerAnswer answer = AskUpdateServer(GetUpdateCheckUrl(), GetProductId(),
                                                          GetVersionString(), GetUpdateCheckTimeoutMs());
        if (answer.code == UpdateNotNewer) {
            SetNextUpdateCheck(7);
            return;
        }
        if (answer.code == UpdateNewer) {
            CUpdateCheckerDialog dialog;
            // Only "Later" moves the date. After opening the page or closing the dialog the check
            // stays due, so the next start asks again.
            const int result = dialog.exec();
            if (result == QDialog::Accepted)
                OpenVersionsPage(answer.page);
            else if (result == UpdateCheckerLaterResult)
                SetNextUpdateCheck(14);
            return;
        }
        // Any code other than the two above is treated as no usable answer.
        CUpdateCheckerFailureDialog dialog;
        if (dialog.exec() == UpdateCheckerLaterResult)
            SetNextUpdateCheck(14);
    } catch (const std::exception&) {
        LogRetry();
    }
}

void AppUpdates::RunUpdateNotifier(const std::string& showMode) {
    try {
        const std::string address = GetUpdateCheckUrl();
        // Tested before the show mode, so a missing address is told even for a mode that would do
        // nothing.
        if (address.empty()) {
            ShowMessageBox(
                "Update Notifier is not available. No update server is set (UpdateCheckUrl).\n\nURL: " +
                GetUpdateCheckConfigPath());
            return;
        }
        if (showMode != "true" && showMode != "never")
            return;
        const UpdateServerAnswer answer =
            AskUpdateServer(address, GetProductId(), GetVersionString(), GetUpdateCheckTimeoutMs());
        // Unlike the start-up check, an answer of "not newer" also opens the page.
        if (answer.code != UpdateNewer && answer.code != UpdateNotNewer) {
            ShowMessageBox("Update Notifier is not available. The update server did not answer.\n\nURL: " +
                           address);
            return;
        }
        OpenVersionsPage(answer.page);
    } catch (const std::exception&) {
        LogRetry();
    }
}
