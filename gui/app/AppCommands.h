#pragma once
// AppCommands: the application's commands of the main window's command table (files, projects,
// layouts, the update check, templates, print setup, settings, the documentation and about, the
// model view's image and scene exports, the end of the program), the special command texts of
// the command line and the HTML views' links, and the assistant.
//
// A special command text runs in three steps:
//   1. its words are split into arguments (SplitSpecialCommandText)
//   2. the first names the command; "InstallDemoPackage" is the one there is
//   3. the command runs on its arguments: 1 done, 0 failed or empty, 2 not a special command
// User-interface thread.

#include <functional>
#include <string>
#include <vector>

class ACommandContainer;
class CKivanoApp;
class CMainFrame;

class AppCommands {
public:
    explicit AppCommands(CKivanoApp& application) : m_application(application) {}

    // Hands the application's commands of the main window's command table to their handlers,
    // each inside the command guard.
    void ConnectCommands(CMainFrame& frame);
    // Steps 1 to 3.
    int ExecuteSpecialCommand(const std::string& text);
    // The arguments of a special command text: its words, those between double quotes joined
    // by one blank into one argument, the quotes dropped.
    static std::vector<std::string> SplitSpecialCommandText(const std::string& text);
    // Installs the demo package of that name after asking, into a folder the user chooses (see
    // gui/shell/DemoPackages.h); Cancel runs nothing.
    void InstallDemoPackage(const std::string& package);
    // Runs the package's install or pre-install script with the target and description folders.
    bool RunDemoPackageScript(const std::string& package, const std::string& targetFolder,
                              const std::string& descriptionFolder, bool preInstall);
    // The registry of the HTML views' command targets, through which their about:kivano links
    // run (see gui/kit/ACommandContainer.h).
    static ACommandContainer& GetCommandContainer();

    // Shows the assistant modally on the page (through the hook when one is set): the page it
    // showed last.
    int ShowAssistant(int page);
    // Shows the assistant modally on a page; the page it showed last. Tests put a recorder here.
    std::function<int(int page)> showAssistantHook;

private:
    CKivanoApp& m_application;
};
