#pragma once
// AppStart: the application's start and its command line, after the start-up objects stand
// (gui/KivanoDesktopStartup.h). InitInstance is the one door; its steps, in their order:
//
//    1. the command line: the file argument now, the options at the end; an unattended start
//       ("-ni") waits for no answer from its first box on; a bad factory number is told
//    2. a model file goes to a running instance when there is one: the start ends here
//    3. the program's folders and the logs
//    4. the sessions folder (the newest session files of earlier runs kept), the settings files:
//       the factory default beside the program, the user default in the local data folder and
//       this run's session file
//    5. the settings script and the logging it asks for; a damaged script is kept aside and told
//    6. the documents' model loads go through the desktop's one model load (LoadModelInGui); a
//       model loaded as the main file closes the assistant
//    7. the main window, in the desktop's look, with the application's commands, the help viewer
//       and the replay toolbar; the factory number stamped; the HTML links' command runner; the
//       window shown maximised
//    8. the command line's document: a model file opens in the editor, offered as the main file,
//       with Model View 1 in front; a document that does not open ends the start (failed)
//    9. the engine's environment (the folders, the host and the user)
//   10. the engine's work of the command line, as one macro text in the order a user means it:
//       the start-up macro first, then the options' macros, operations and class operations;
//       unattended, the engine ends the program once that work has run
//   11. the local service, last: no remote call arrives before the window, the settings and the
//       engine's environment stand
//
// User-interface thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CKivanoApp;
class CProgramArgParser;
class ProgramArgOption;

class AppStart {
public:
    explicit AppStart(CKivanoApp& application);
    ~AppStart();
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    // Steps 1 to 11. False when the process is to end without an event loop (the file went to a
    // running instance, or there is no main window or document).
    bool InitInstance();
    // The option table of the command line and of the HTML views' command links.
    const CProgramArgParser& GetOptionParser();
    // Carries out the options in their order.
    void HandleCommandLineOptions(const std::vector<ProgramArgOption>& options);
    // Parses a command text (its first word the program's name) and carries its options out;
    // `unattributed` receives the text no option took. Always true.
    bool ExecuteCommandText(const std::string& text, std::string& unattributed);
    // Makes the command container run the HTML views' command links through ExecuteCommandText.
    void InstallCommandRunner();
    // The "mc" option: a macro file, the name of a KivStringVar holding macro text, or macro text.
    void RunMacroArgument(const std::string& value);
    // The exit status of an unattended start ("ni"): 1 when the start or the engine's work
    // failed (a document that did not open, a failed load, macro command or operation), else 0.
    int GetNonInteractiveExitStatus() const;
    // Macro text for the engine: gathered while the start carries out its options, else handed
    // to the engine at once.
    void AddEngineMacroText(const std::string& text);
    // The document the command line opened at start; empty otherwise.
    const std::string& GetCommandLineDocument() const { return m_commandLineDocument; }

private:
    CKivanoApp& m_application;
    std::unique_ptr<CProgramArgParser> m_optionParser;
    std::string m_commandLineDocument;
    // While the start carries out its options: the engine's work they ask for (the start-up
    // macro, the operation, the class operation), gathered to reach the engine as one macro text
    // in the command line's order, and whether the engine is to end unattended after it.
    std::optional<std::string> m_startMacroText;
    bool m_startNonInteractive = false;
    bool m_startFailed = false;
};
