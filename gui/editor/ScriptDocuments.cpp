/*
 * Keeps the process's script documents and ties each one to a frame in the MDI area.
 * SetScriptDocumentArea has to come first, as no document is created without an area. From then on
 * the frame's life decides the document's, and the lists handed out follow the area's windows
 * rather than the registry's own vector. OpenScriptFile builds on the rest: it cleans up the name,
 * reuses or creates a document, goes to the line and may load the file as the main file.
 */
#include "gui/editor/ScriptDocuments.h"

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "core/QuotedInput.h"
#include "core/TextEncoding.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/kit/MarkupLinkActions.h"
#include "gui/shell/MessageBoxes.h"

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QTabBar>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Owns the documents; the vector is in order of creation, while tab order comes from the area's
// window list. The two QPointers turn null by themselves when Qt destroys the area or the tab bar,
// so a destroyed area reads as no area.
struct Registry {
    QPointer<QMdiArea> area;
    std::string recentList;
    std::vector<std::unique_ptr<CScriptDocument>> documents;
    std::int64_t stampCounter = 0;
    int newModelCounter = 0;
    QMetaObject::Connection activation;
    QPointer<QObject> tabMenus;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

QTabBar* Tabs(QMdiArea* area) {
    return area ? area->findChild<QTabBar*>() : nullptr;
}

CScriptDocument* DocumentOf(QMdiSubWindow* window) {
    auto* frame = qobject_cast<CExpScriptFrm*>(window);
    return frame ? &frame->GetDocument() : nullptr;
}

// A tab's index equals its window's place in this list, since QMdiArea moves the window along with
// its tab; -1 when the window is null or not in the area.
int TabIndexOf(QMdiArea* area, QMdiSubWindow* window) {
    return area ? static_cast<int>(area->subWindowList().indexOf(window)) : -1;
}

// Moves the tab of a sub-window from one place to another in the area's order.
void MoveTab(QMdiArea* area, int from, int to) {
    QTabBar* tabs = Tabs(area);
    if (!tabs || from == to || from < 0 || to < 0 || from >= tabs->count() || to >= tabs->count())
        return;
    tabs->moveTab(from, to);
}

// A right click on a document tab activates its frame and shows the frame's tab menu there.
class TabContextMenus : public QObject {
public:
    explicit TabContextMenus(QTabBar& tabs) : QObject(&tabs), m_tabs(tabs) { tabs.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_tabs || event->type() != QEvent::ContextMenu)
            return false;
        const auto* click = static_cast<QContextMenuEvent*>(event);
        auto* area = qobject_cast<QMdiArea*>(m_tabs.parentWidget());
        const int index = m_tabs.tabAt(click->pos());
        if (area == nullptr || index < 0 || index >= area->subWindowList().size())
            return false;
        auto* frame = qobject_cast<CExpScriptFrm*>(area->subWindowList()[index]);
        if (frame == nullptr)
            return false;
        area->setActiveSubWindow(frame);
        QMenu* menu = frame->CreateTabContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(click->globalPos());
        return true;
    }

private:
    QTabBar& m_tabs;
};

// Compares the files themselves, so two spellings of a path or a link match; an error, such as a
// missing file, counts as different.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

} // namespace

CScriptDocument* CreateScriptDocument(int tabPosition) {
    Registry& registry = GetRegistry();
    if (!registry.area)
        return nullptr;
    auto document = std::make_unique<CScriptDocument>();
    CScriptDocument* raw = document.get();
    raw->m_view = new CExpScriptView(*raw);
    raw->m_frame = new CExpScriptFrm(*raw, raw->m_view);
    registry.documents.push_back(std::move(document));
    // Destroying the frame erases the owning entry, so deleting a frame frees its document and
    // leaves other pointers to it dangling.
    QObject::connect(raw->m_frame, &QObject::destroyed, [raw] {
        auto& documents = GetRegistry().documents;
        std::erase_if(documents, [raw](const auto& d) { return d.get() == raw; });
    });
    registry.area->addSubWindow(raw->m_frame);
    // The frame's first title update moves its tab there.
    raw->m_frame->SetTabPosition(tabPosition);
    raw->m_frame->show();
    raw->m_frame->Refresh();
    return raw;
}

void SetScriptDocumentArea(QMdiArea* area) {
    Registry& registry = GetRegistry();
    // The old handler and tab menus go first, so that a second call leaves only one of each.
    QObject::disconnect(registry.activation);
    delete registry.tabMenus.data();
    registry.area = area;
    // The markup's file links open their files here while there is an area to open them in.
    if (area != nullptr)
        SetScriptFileOpener(
            [](std::string_view text, bool offerMainFile) { OpenScriptFile(text, offerMainFile); });
    else
        SetScriptFileOpener(nullptr);
    if (QTabBar* tabs = Tabs(area))
        registry.tabMenus = new TabContextMenus(*tabs);
    if (area)
        registry.activation =
            QObject::connect(area, &QMdiArea::subWindowActivated, [](QMdiSubWindow* window) {
                if (CScriptDocument* document = DocumentOf(window))
                    document->OnActivated();
            });
}

QMdiArea* GetScriptDocumentArea() {
    return GetRegistry().area.data();
}

void SetRecentModelFilesPath(std::string path) {
    GetRegistry().recentList = std::move(path);
}

const std::string& GetRecentModelFilesPath() {
    return GetRegistry().recentList;
}

ScriptModelHooks& GetScriptModelHooks() {
    static ScriptModelHooks hooks;
    return hooks;
}

std::int64_t NextScriptActivationStamp() {
    return ++GetRegistry().stampCounter;
}

int NextNewModelNumber() {
    return ++GetRegistry().newModelCounter;
}

void ResetNewModelNumbers() {
    // Numbers start again at 1 only with nothing open, so a new number cannot repeat one still in
    // use.
    if (GetRegistry().documents.empty())
        GetRegistry().newModelCounter = 0;
}

CScriptDocument* NewScriptDocument() {
    QMdiArea* area = GetScriptDocumentArea();
    // A new tab goes right after the active one: with tab 2 active it gets place 3; with none
    // active, -1 names no place.
    const int active = area ? TabIndexOf(area, area->activeSubWindow()) : -1;
    return CreateScriptDocument(active >= 0 ? active + 1 : -1);
}

std::vector<CScriptDocument*> GetOpenScriptDocuments() {
    // A fresh list in tab order, so a caller may close the document it is at without disturbing
    // its loop; windows other than script frames are left out.
    std::vector<CScriptDocument*> out;
    Registry& registry = GetRegistry();
    if (registry.area) {
        for (QMdiSubWindow* window : registry.area->subWindowList()) {
            if (CScriptDocument* document = DocumentOf(window))
                out.push_back(document);
        }
    }
    return out;
}

// The function must not close a document still to come, as the list would hold a dangling pointer
// to it.
void ForEachScriptDocument(const std::function<void(CScriptDocument&)>& function) {
    for (CScriptDocument* document : GetOpenScriptDocuments())
        function(*document);
}

std::string GetOpenScriptDocumentPaths() {
    std::string out;
    for (CScriptDocument* document : GetOpenScriptDocuments())
        out += document->GetFilePath() + "\n";
    return out;
}

CScriptDocument* FindScriptDocument(std::string_view path) {
    const fs::path wanted{std::string(path)};
    for (CScriptDocument* document : GetOpenScriptDocuments()) {
        if (!document->GetFilePath().empty() && SameFile(document->GetFilePath(), wanted))
            return document;
    }
    return nullptr;
}

CScriptDocument* GetActiveScriptDocument() {
    QMdiArea* area = GetScriptDocumentArea();
    return area ? DocumentOf(area->activeSubWindow()) : nullptr;
}

CExpScriptView* GetActiveScriptView() {
    CScriptDocument* document = GetActiveScriptDocument();
    return document ? document->GetFirstScriptView() : nullptr;
}

void RefreshScriptFrames() {
    for (CScriptDocument* document : GetOpenScriptDocuments())
        if (CExpScriptFrm* frame = document->GetFrame())
            frame->Refresh();
}

void CloseAllScriptDocumentsButActive() {
    CScriptDocument* active = GetActiveScriptDocument();
    for (CScriptDocument* document : GetOpenScriptDocuments()) {
        if (document == active)
            continue;
        // A false answer ends the round: documents already closed stay closed and the later ones
        // stay open. With no active document, none is spared.
        if (!document->SaveModified())
            break;
        if (CExpScriptFrm* frame = document->GetFrame())
            frame->CloseWithoutQuestion();
    }
    // A closed tab hands the activation to its neighbour: the kept one stays active.
    if (active)
        active->Activate();
}

void CloseAllScriptDocuments() {
    Registry& registry = GetRegistry();
    std::vector<CExpScriptFrm*> frames;
    // Frames are gathered first because deleting one erases its document from the vector, which
    // would upset a loop over it. SaveModified is not called here, so unsaved changes must be
    // settled before.
    for (const auto& document : registry.documents)
        frames.push_back(document->GetFrame());
    for (CExpScriptFrm* frame : frames)
        delete frame;
    registry.documents.clear();
}

CScriptDocument* OpenScriptFile(std::string_view fileAndLine, bool offerMainFile) {
    QMdiArea* area = GetScriptDocumentArea();
    CScriptDocument* active = GetActiveScriptDocument();
    const int insertAt = active ? TabIndexOf(area, active->GetFrame()) + 1 : 0;
    if (fileAndLine.empty())
        return nullptr;

    // A trailing "(n)" names the line; the rest is the file.
    static const std::regex lineSuffix(R"(\s*(\(\s*[0-9]+\s*\))\s*$)");
    std::string name(fileAndLine);
    std::string suffix;
    std::smatch match;
    // For "a.kiv (12)" the suffix becomes "(12)" and the name "a.kiv": group 1 leaves out the
    // blanks, and the cut at the whole match drops them from the name.
    if (std::regex_search(name, match, lineSuffix)) {
        suffix = match[1].str();
        name.erase(static_cast<std::size_t>(match.position(0)));
    }
    // Decoding comes before the slash replacement, so a backslash written as a reference is turned
    // too; a name that fails to decode is kept as it is.
    if (name.find("&#") != std::string::npos) {
        if (const auto decoded = DecodeCharRefs(name))
            name = *decoded;
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    std::error_code error;
    const fs::path normal = fs::absolute(fs::path(name), error).lexically_normal();
    name = normal.string();

    if (!fs::exists(normal, error)) {
        ShowMessageBox("File '" + QuotedInput(name) + "' was not found!", {}, MessageBoxIcon::Error);
        return nullptr;
    }
    for (CScriptDocument* document : GetOpenScriptDocuments()) {
        if (document->GetFilePath().empty() || !SameFile(document->GetFilePath(), normal))
            continue;
        if (active && document != active) {
            const int from = TabIndexOf(area, document->GetFrame());
            // Taking out a tab left of the active one shifts that one left. With the active tab at
            // 3, insertAt is 4: a document at 1 goes to 3, one at 5 goes to 4, and both end right
            // behind the active tab.
            MoveTab(area, from, from < insertAt ? insertAt - 1 : insertAt);
        }
        document->OnUpdate(CExpScriptView::HintGoToLine, name + suffix);
        return document;
    }

    if (!area)
        return nullptr;
    CScriptDocument* document = CreateScriptDocument(active ? insertAt : -1);
    if (!document->OnOpenDocument(name)) {
        // Deleting the frame also erases the document through the destroyed handler, so the
        // pointer must not be used after this.
        delete document->GetFrame();
        return nullptr;
    }
    document->GetFirstScriptView()->WarnOfLongLines();
    document->OnUpdate(CExpScriptView::HintGoToLine, name + suffix);

    // The main-file rule, for a file just opened.
    ScriptModelHooks& hooks = GetScriptModelHooks();
    // The hook's count wins; without it a load state above NoModel counts as 1, and with neither
    // source the count is 0.
    int loads = 0;
    if (hooks.loadCount) {
        loads = hooks.loadCount();
    } else if (KivlangApp* app = hooks.application ? hooks.application() : nullptr) {
        loads = app->GetMainFolder().GetLoadState() > KivMainFolder::NoModel ? 1 : 0;
    }
    std::string lower = normal.filename().string();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::string fileName = normal.filename().string();
    bool load = false;
    // The ending is compared in lower case, so "Car.MAIN.KIV" counts. This test comes first: with
    // no model loaded, such a file is asked about even when offerMainFile is set.
    if (loads == 0 && lower.ends_with(".main.kiv")) {
        load = ShowMessageBox("No Main File is currently loaded.\n\nShould " + fileName + " be loaded ?",
                              "Main File Opened", MessageBoxIcon::Question,
                              MessageBoxButtons::YesNo) == MessageBoxAnswer::Yes;
    } else if (offerMainFile) {
        // With nothing loaded, a file of another name loads without a question; otherwise the user
        // must agree to replace the loaded one.
        load = loads == 0 ||
               ShowMessageBox(
                   "Another Main File is currently loaded.\n\nDo you want to replace with this one?\n" +
                       fileName,
                   "Main File Opened", MessageBoxIcon::Question,
                   MessageBoxButtons::YesNo) == MessageBoxAnswer::Yes;
    }
    if (load) {
        if (hooks.closeAssistant)
            hooks.closeAssistant();
        document->LoadAsMainFile();
    }
    return document;
}
