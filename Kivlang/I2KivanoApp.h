#pragma once
// IKivano::I2KivanoApp: the engine interface through which the language core asks the user
// something or shows something while the worker runs a job: a text window, a choice between a
// few answers, an input box, a message box and a file request. The worker implements it and
// installs its instance; the user interface (or, without one, the console) answers.
//
// Here are the questions the object model puts; the worker's own commands (load, run, pause,
// class-operation requests) join the interface with the worker.
//
// While no instance is installed, the language core behaves as in a non-interactive run:
// Instance() is null and AskingIsAllowed() is false.

#include <string>
#include <string_view>
#include <vector>

namespace IKivano {

class I2KivanoApp {
public:
    virtual ~I2KivanoApp() = default;

    // The installed engine interface, or null.
    static I2KivanoApp* Instance() { return s_instance; }
    // Installs (or, with null, removes) the engine interface; not owned.
    static void SetInstance(I2KivanoApp* app) { s_instance = app; }
    // True when an engine interface is installed and the run is interactive.
    static bool AskingIsAllowed() { return s_instance != nullptr && !s_instance->IsNonInteractive(); }

    // True when the application runs with the non-interactive command-line option.
    virtual bool IsNonInteractive() const = 0;
    // Shows `text` in a text window titled `title`.
    virtual void ShowTextWindow(std::string_view text, std::string_view title) = 0;
    // Offers `choices` with the question `text`; answers the index chosen (and its text in
    // `answer`), or -1 when nothing was chosen.
    virtual int ChoiceRequest(std::string_view text, const std::vector<std::string>& choices,
                              std::string& answer) = 0;
    // An input box: the answer field comes in with the default answer and goes out with the
    // user's. True when the user pressed OK.
    virtual bool InputBox(std::string_view title, std::string_view secondText, std::string_view prompt,
                          std::string_view errorText, std::string& answer) = 0;
    // A message box with `text`.
    virtual void MessageBox(std::string_view text) = 0;
    // Asks for a file to save (`save` true) or to open; `result` receives the chosen path, or
    // stays empty when the user cancelled.
    virtual void FileRequest(std::string& result, std::string_view prompt, bool save,
                             std::string_view defaultExtension, std::string_view initialName,
                             std::string_view title, std::string_view filter) = 0;

private:
    static inline I2KivanoApp* s_instance = nullptr;
};

// Shows a text window through the installed engine interface; without one the title, the text
// and an empty line go to standard output.
void ShowTextWindow(std::string_view text, std::string_view title);

} // namespace IKivano
