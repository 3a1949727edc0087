#pragma once
// The application's registry of command targets. Every HTML view of the user interface gets a
// target with an id of its own; a link of a page that is a command line of the application
// ("about:kivano ...") is handed to the view's target and run through the container, one at a
// time per target: a target stays busy from the moment it takes a command until that command
// has run. Ids are never used twice in a run. User-interface thread only.
//
// (The HTML views host no scripting engine, so there is no automation object for page scripts
// and no custom control site: pages run no script.)

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ACommandContainer;
class AHTMLBrowserCtrl;

// A command target of the container.
class ACtrlStore {
public:
    ACtrlStore(ACommandContainer* container, int id) : m_id(id), m_container(container) {}
    virtual ~ACtrlStore() = default;
    ACtrlStore(const ACtrlStore&) = delete;
    ACtrlStore& operator=(const ACtrlStore&) = delete;

    // Clears the busy flag and empties the command name and text.
    virtual void Reset();
    int GetId() const { return m_id; }
    // Takes the text as the command (its first word the command name) and becomes busy; false,
    // nothing taken, while busy or for a text without a first word.
    virtual bool SetCommand(std::string_view text);
    const std::string& GetCommandName() const { return m_commandName; }
    bool HasCommand() const { return !m_commandText.empty(); }
    const std::string& GetCommandText() const { return m_commandText; }
    // True makes the target busy; false resets it.
    void SetBusy(bool busy);
    bool IsBusy() const { return m_busy; }
    int GetUseCount() const { return m_useCount; }

protected:
    int m_useCount = 1;

private:
    int m_id;
    ACommandContainer* m_container;
    bool m_busy = false;
    std::string m_commandText;
    std::string m_commandName;
};

// The target of one HTML view: it knows its view until the view lets it go.
class AHTMLCtrlStore : public ACtrlStore {
public:
    AHTMLCtrlStore(ACommandContainer* container, int id, AHTMLBrowserCtrl* control)
        : ACtrlStore(container, id), m_control(control) {}
    AHTMLBrowserCtrl* GetControl() const { return m_control; }
    // The view is going: one use less, and the view forgotten.
    void ReleaseControl();

private:
    AHTMLBrowserCtrl* m_control;
};

class ACommandContainer {
public:
    // Runs a command line of the application; its answer is not used.
    using CommandRunner = std::function<int(const std::string&)>;

    ACommandContainer() = default;
    ~ACommandContainer();
    ACommandContainer(const ACommandContainer&) = delete;
    ACommandContainer& operator=(const ACommandContainer&) = delete;

    // The application's container.
    static ACommandContainer& Instance();

    // Drops the targets that are neither busy nor in use, then answers the id of the view's
    // target, made when the view has none.
    int RegisterBrowserCtrl(AHTMLBrowserCtrl* control);
    // The HTML target with the id, or null.
    AHTMLCtrlStore* FindHtmlCtrlStore(int id) const;
    // Offers the text (when given) to the target with the id and runs its command line; false
    // for an unknown id, or a target that refuses the text (busy). A run-time error of the run is
    // logged on "UI" as critical. The target is not busy afterwards, whatever happened.
    bool Execute(int id, const char* command);
    // Removes the target with the id when it is neither busy nor in use.
    void Remove(int id);
    std::size_t GetCount() const { return m_stores.size(); }

    // What runs the command lines; without one a command is logged and dropped.
    void SetCommandRunner(CommandRunner runner) { m_runner = std::move(runner); }

private:
    ACtrlStore* Find(int id) const;

    std::vector<std::unique_ptr<ACtrlStore>> m_stores;
    int m_nextId = 1;
    CommandRunner m_runner;
};
