#pragma once
// What the markup's links do where another part of the desktop answers: opening a model file in
// the editor (the editor's own by default), running a desktop command, opening a project,
// showing a model object (the model tree's by default) or a class's reference page. Each is
// installed by the part that provides it; a link whose action is not installed says so in a
// message box. User-interface thread only.

#include <functional>
#include <string>
#include <string_view>

struct MarkupLinkActions {
    // Opens a file in the editor; the text may end in "(line)". With `offerMainFile` the file is
    // offered as the model's main file. Without it the editor's own opener opens it
    // (SetScriptFileOpener).
    std::function<void(std::string_view text, bool offerMainFile)> openScriptFile;
    // Runs a desktop command: 0 failed, 1 done (the view then watches its files), 2 unknown.
    // Without it a command link reports a failed command.
    std::function<int(std::string_view command)> runGuiCommand;
    std::function<void(std::string_view projectFile)> openProject;
    // Without it ShowObjectByName shows the object.
    std::function<void(std::string_view completeName)> showObjectByName;
    std::function<void(std::string_view className)> openClassReference;
};

// The installed actions, for the process.
MarkupLinkActions& GetMarkupLinkActions();

// The editor's own way of opening a file, which a file link takes when no action replaces it
// (openScriptFile above). The editor installs it while its document area is set; without one a file
// link says that no editor is there to open the file.
using ScriptFileOpener = void (*)(std::string_view text, bool offerMainFile);
void SetScriptFileOpener(ScriptFileOpener opener);
ScriptFileOpener GetScriptFileOpener();

// Installs actions for as long as the object lives; those installed before come back at its end.
class ScopedMarkupLinkActions {
public:
    explicit ScopedMarkupLinkActions(MarkupLinkActions actions);
    ~ScopedMarkupLinkActions();
    ScopedMarkupLinkActions(const ScopedMarkupLinkActions&) = delete;
    ScopedMarkupLinkActions& operator=(const ScopedMarkupLinkActions&) = delete;

private:
    MarkupLinkActions m_previous;
};
