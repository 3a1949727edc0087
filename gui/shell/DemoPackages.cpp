/*
 * Installs demo packages by running the shell scripts that lie in the application's demo scripts
 * folder. InstallDemoPackage asks the user, obtains a target folder and hands both names to
 * RunDemoPackageScript, which checks the package and starts its script. An install script runs
 * detached, while a pre-install script is waited for up to a limit.
 */
#include "gui/shell/DemoPackages.h"

#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"

#include "core/LogSystem.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace {

constexpr int PreInstallWaitMs = 5000;

// The shell gets the script first, so the script sees the target as $1 and the page as $2. Each is
// a separate argument, so spaces in a path need no quoting.
QStringList ScriptArguments(const std::string& script, std::string_view target, const std::string& page) {
    return {QString::fromStdString(script),
            QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())),
            QString::fromStdString(page)};
}

} // namespace

// The name becomes part of a script path. Without slashes and dots it cannot lead out of the
// scripts folder: "pump-2" passes, "../x" does not.
bool IsValidDemoPackageName(std::string_view name) {
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// Folder "/d" and package "pump" give "/d/pump.kivml".
std::string DemoPackagePagePath(std::string_view descriptionFolder, std::string_view package) {
    return std::string(descriptionFolder) + "/" + std::string(package) + ".kivml";
}

bool RunDemoPackageScript(std::string_view package, std::string_view targetFolder,
                          std::string_view descriptionFolder, bool preInstall) {
    const std::string scripts = GetApplicationFolders().demoScriptsFolder;
    const std::string name(package);
    const std::string script = scripts + "/" + name + (preInstall ? ".preinstall.sh" : ".install.sh");
    std::error_code error;
    // The name is checked before the disk is asked about the path, and the error_code overload
    // makes a failed lookup count as no script instead of throwing.
    if (!IsValidDemoPackageName(package) || scripts.empty() ||
        !std::filesystem::is_regular_file(script, error)) {
        LogSystem::Instance().Log("UI", "Demo package refused: '" + name + "'\n", LogWarning);
        ShowMessageBox("There is no demo package '" + name + "' in this installation.", {},
                       MessageBoxIcon::Warning);
        return false;
    }
    const std::string page = DemoPackagePagePath(descriptionFolder, package);
    const QStringList arguments = ScriptArguments(script, targetFolder, page);
    // The result tells only whether the script could be started, since nothing waits for its end.
    if (!preInstall)
        return QProcess::startDetached(QStringLiteral("/bin/sh"), arguments, QString::fromStdString(scripts));

    // The process object outlives a script that does not end in time, so that the script goes on.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setWorkingDirectory(QString::fromStdString(scripts));
    // The script's output goes straight to the application's own output, so no pipe has to be
    // drained while waiting.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Frees the object when a script that overran the wait ends later, provided the event loop
    // runs.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(QStringLiteral("/bin/sh"), arguments);
    const bool ended = process->waitForStarted() && process->waitForFinished(PreInstallWaitMs);
    if (ended) {
        // Deleting now also discards the deferred deletion that the finished signal has queued.
        delete process;
        return true;
    }
    // A script that never started emits no finished signal, so its object must be freed here; one
    // still running is left to deleteLater.
    if (process->state() == QProcess::NotRunning)
        delete process;
    ShowMessageBox("Processing demo introduction failed for package '" + name + "'");
    return false;
}

void InstallDemoPackage(std::string_view package, const DemoFolderChooser& chooseFolder) {
    const MessageBoxAnswer answer = ShowMessageBox(
        "This will install/replace your copy of the model demo package.\n\n"
        "If re-installing, it will overwrite any existing work.\n"
        "It is NOT recommended to make important work in the demo folders. Consider making your own copy "
        "first.\n"
        "\nDo you want to continue?",
        {}, MessageBoxIcon::None, MessageBoxButtons::OkCancel);
    if (answer != MessageBoxAnswer::Ok)
        return;
    const ApplicationFolders& folders = GetApplicationFolders();
    // A missing chooser and an empty answer both count as cancelling, and no script runs.
    const std::string target = chooseFolder ? chooseFolder(folders.versionDocumentsFolder) : std::string();
    if (target.empty())
        return;
    RunDemoPackageScript(package, target, folders.roamingDataFolder, false);
}
