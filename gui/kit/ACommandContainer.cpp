/*
 * Keeps one target per HTML view and runs command lines through it. A view registers and gets an
 * id, SetCommand puts a link's text on the target, and Execute hands the stored text to the runner
 * and then frees the target. The busy flag and the use count together decide how long a target
 * lives: the sweep in RegisterBrowserCtrl and Remove both spare one that is busy or in use.
 */
#include "gui/kit/ACommandContainer.h"

#include "core/CProgramArgParser.h"
#include "core/LogSystem.h"

#include <algorithm>
#include <stdexcept>

void ACtrlStore::Reset() {
    m_busy = false;
    m_commandName.clear();
    m_commandText.clear();
}

bool ACtrlStore::SetCommand(std::string_view text) {
    if (m_busy)
        return false;
    const std::string whole(text);
    std::string name;
    std::vector<ProgramArgOption> all;
    std::vector<ProgramArgOption> found;
    std::vector<ProgramArgOption> missing;
    std::string leftover;
    const CProgramArgParser parser;
    // Parsed only for the program name; the options are dropped here, and the runner later gets
    // the whole text.
    parser.Parse(whole.c_str(), &name, all, found, missing, leftover);
    if (name.empty())
        return false;
    m_commandName = name;
    m_commandText = whole;
    m_busy = true;
    return true;
}

void ACtrlStore::SetBusy(bool busy) {
    if (busy)
        m_busy = true;
    else
        Reset();
}

void AHTMLCtrlStore::ReleaseControl() {
    --m_useCount;
    m_control = nullptr;
}

ACommandContainer::~ACommandContainer() = default;

ACommandContainer& ACommandContainer::Instance() {
    static ACommandContainer container;
    return container;
}

int ACommandContainer::RegisterBrowserCtrl(AHTMLBrowserCtrl* control) {
    std::erase_if(m_stores, [](const std::unique_ptr<ACtrlStore>& store) {
        return !store->IsBusy() && store->GetUseCount() == 0;
    });
    // A released target holds a null view, so a new view at a reused address is not matched with
    // the old id.
    for (auto it = m_stores.rbegin(); it != m_stores.rend(); ++it) {
        const auto* html = dynamic_cast<const AHTMLCtrlStore*>(it->get());
        if (html != nullptr && html->GetControl() == control)
            return html->GetId();
    }
    const int id = m_nextId++;
    m_stores.push_back(std::make_unique<AHTMLCtrlStore>(this, id, control));
    return id;
}

ACtrlStore* ACommandContainer::Find(int id) const {
    for (auto it = m_stores.rbegin(); it != m_stores.rend(); ++it)
        if ((*it)->GetId() == id)
            return it->get();
    return nullptr;
}

AHTMLCtrlStore* ACommandContainer::FindHtmlCtrlStore(int id) const {
    return dynamic_cast<AHTMLCtrlStore*>(Find(id));
}

bool ACommandContainer::Execute(int id, const char* command) {
    ACtrlStore* store = Find(id);
    if (store == nullptr)
        return false;
    // Null runs the command the target already holds; offering that text again would be refused,
    // as the target is busy.
    if (command != nullptr && !store->SetCommand(command))
        return false;
    // Once a command is taken, the busy flag keeps the target from being erased while the runner
    // works, even if its view is destroyed meanwhile, so the pointer still holds below.
    const std::string text = store->GetCommandText();
    try {
        if (m_runner)
            m_runner(text);
        else
            LogSystem::Instance().Log("UI", "No command runner for: " + text + "\n", LogWarning);
    } catch (const std::runtime_error& error) {
        LogSystem::Instance().Log(
            "UI", std::string("\nError executing from command container: ") + error.what(), LogCritical);
    }
    store->SetBusy(false);
    return true;
}

void ACommandContainer::Remove(int id) {
    auto it = std::find_if(m_stores.begin(), m_stores.end(),
                           [id](const std::unique_ptr<ACtrlStore>& store) { return store->GetId() == id; });
    if (it == m_stores.end() || (*it)->IsBusy() || (*it)->GetUseCount() != 0)
        return;
    m_stores.erase(it);
}
