#pragma once
// KivGUIPlugin: a GUI plug-in that a model offers its users: a Python program that Kivano runs
// as a process of its own and that connects back to Kivano's local service, where it names
// itself by the object's plug-in id. The object is a folder of nine settings:
//
//   PluginFile           the script to run (empty: PluginCommand runs instead)
//   PluginCommand        a Python command, by default DefaultPluginCommand
//   DisplayName, ToolTip how the plug-in shows in the toolbar and the model tree (obligatory)
//   Extra                run-time text the plug-in may read
//   Console, Interactive whether it runs with a console window, and with Python's -i option
//   ExcludeFromToolBar, ShowToolbarIconOnly
//
// The plug-in id is fixed at construction: the RIPEMD-160 digest (40 lower-case hexadecimal
// digits) of the path of the loaded main file followed directly by the object's complete name
// ("Main.MyPlugin"). The same declaration in another main file therefore gets another id, and
// the same main file loaded again gives the same id, so a plug-in that still runs is found again.
//
// The class operation "Start Plug-in" starts the plug-in from a macro; in the console application
// (no user interface) it reports that it is not supported and starts nothing.

#include "Kivlang/KivFolder.h"

#include <string>

class KivFileVar;
class KivStringVar;
class KivSwitchVar;

// The command a plug-in without a script file runs: it prints the service port and the plug-in
// id that its command line passes (sys.argv[2] and sys.argv[4]) with a short guide. The \n in it
// are backslash and n, which Python turns into line breaks.
extern const std::string DefaultPluginCommand;

class KivGUIPlugin : public KivFolder {
    KIV_RUNTIME_CLASS(KivGUIPlugin)
    KivGUIPlugin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Leaves a process started for the plug-in running (see RunningPlugins).
    ~KivGUIPlugin() override;

    // "DisplayName", or the object's own name when that text is empty.
    std::string GetDisplayName() const;
    // "DisplayName" as given, empty included.
    std::string GetDisplayNameValue() const;
    // The file "PluginFile" names; empty when none is given.
    std::string GetPluginFilePath() const;
    // "Interactive" when the model gives it; otherwise true exactly when no plug-in file is given.
    bool IsInteractive() const;

    const std::string& GetPluginId() const { return m_pluginId; }
    // The main file that was loaded when the object was made.
    const std::string& GetMainFileText() const { return m_mainFileText; }
    // Set when the plug-in's process ended with an error; a later start runs it so that the user
    // can read the error. Never cleared while the object lives.
    bool IsDiagnosticLaunch() const { return m_diagnosticLaunch; }

    // Whether the plug-in's process runs, by the register of running plug-ins. A process that has
    // ended leaves the register here. An end by an error (not by SIGINT or SIGHUP) is shown
    // through DisplayLastError, captioned "Plugin Error", and sets the diagnostic flag; the first
    // time, the plug-in is started again in a terminal, with Console and Interactive On, and the
    // answer is whether that runs.
    bool IsRunning();
    // Starts the plug-in's Python process (see KivGUIPlugin/PluginLauncher.h), or brings it to the
    // front when it runs already. The interpreter is the plug-in Python home's, else python3 on
    // PATH; the child gets the home's variables and the service's session token in its own
    // environment, and the script's folder as its working folder. With Console On or the
    // diagnostic flag it runs in x-terminal-emulator. Waits a little for the local service's port.
    // True when the plug-in runs afterwards; a failure is logged on "PLUGIN" and answers false.
    bool Start();
    // Activates the first top-level window of the plug-in's registered process, if any.
    void BringToFront();

    KivFileVar& GetPluginFile() const { return *m_pluginFile; }
    KivStringVar& GetPluginCommand() const { return *m_pluginCommand; }
    KivStringVar& GetDisplayNameMember() const { return *m_displayName; }
    KivStringVar& GetToolTip() const { return *m_toolTip; }
    KivStringVar& GetExtra() const { return *m_extra; }
    KivSwitchVar& GetConsole() const { return *m_console; }
    KivSwitchVar& GetInteractive() const { return *m_interactive; }
    KivSwitchVar& GetExcludeFromToolBar() const { return *m_excludeFromToolBar; }
    KivSwitchVar& GetShowToolbarIconOnly() const { return *m_showToolbarIconOnly; }

    // The folder's class operations, then "Start Plug-in".
    AClassOperations* GetClassOperations() override;
    // "Start Plug-in": without a user interface an error and nothing else; otherwise starts the
    // plug-in, and with the argument "TRUE" (any letter case) macro commands wait until the
    // plug-in no longer runs.
    void OnStartPlugin(const ACollectedStr& name, const IADataList* arguments, void* context);

private:
    KivFileVar* m_pluginFile;
    KivStringVar* m_pluginCommand;
    KivStringVar* m_displayName;
    KivStringVar* m_toolTip;
    KivStringVar* m_extra;
    KivSwitchVar* m_console;
    KivSwitchVar* m_interactive;
    KivSwitchVar* m_excludeFromToolBar;
    KivSwitchVar* m_showToolbarIconOnly;
    std::string m_mainFileText;
    std::string m_pluginId;
    bool m_diagnosticLaunch = false;
};
