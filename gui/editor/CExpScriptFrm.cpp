#include "gui/editor/CExpScriptFrm.h"

#include "gui/editor/EditingAids.h"
#include "gui/editor/EditorLinks.h"

#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/GuiUtilities.h"

#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/UserCallbackGuard.h"

#include "core/LogSystem.h"

#include <Qsci/qsciprinter.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// Paints each document tab in the colour its frame stores as the tab's data: the tab's shape is
// drawn as usual, then its inside is filled with the colour, and the label comes on top. A tab
// without a colour keeps the style's look. The load state's colour tells the user which files
// the loaded model uses, on the active tab as on the others; which tab is the active one shows
// by the tab bar's own marking of its current tab (its shape and frame line, outside the
// filled inside). One per document area's tab bar, owned by the bar.
class DocumentTabStyle : public QProxyStyle {
public:
    static constexpr const char* StyleName = "kivanoDocumentTabStyle";
    // The tab bar's property that holds the application style sheet the style was set under.
    static constexpr const char* SheetName = "kivanoTabColoursSheet";

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_TabBarTabShape)
            return;
        const auto* tabs = qobject_cast<const QTabBar*>(widget);
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tabs || !tab)
            return;
        const QColor colour = tabs->tabData(tabs->tabAt(tab->rect.center())).value<QColor>();
        if (colour.isValid())
            painter->fillRect(tab->rect.adjusted(InsideMargin, InsideMargin, -InsideMargin, -InsideMargin),
                              colour);
    }

    // The frame line of the tab stays visible around the colour.
    static constexpr int InsideMargin = 2;
};

// Gives the tab bar the colouring style; again when the application's style sheet changed, since
// a new sheet puts its own style in front of the bar's.
void PaintTabColours(QTabBar& tabs) {
    auto* style = static_cast<DocumentTabStyle*>(
        tabs.findChild<QProxyStyle*>(DocumentTabStyle::StyleName, Qt::FindDirectChildrenOnly));
    const QString sheet = qApp->styleSheet();
    if (style && tabs.property(DocumentTabStyle::SheetName).toString() == sheet)
        return;
    if (!style) {
        style = new DocumentTabStyle;
        style->setObjectName(DocumentTabStyle::StyleName);
        style->setParent(&tabs);
    }
    tabs.setStyle(style);
    tabs.setProperty(DocumentTabStyle::SheetName, sheet);
}

} // namespace

ScriptFrameHooks& GetScriptFrameHooks() {
    static ScriptFrameHooks hooks;
    return hooks;
}

CExpScriptFrm::CExpScriptFrm(CScriptDocument& document, CExpScriptView* view)
    : m_document(document), m_view(view) {
    // The editor above its status bar: the load state, a spacer, the caret's line and column,
    // each on white without borders.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 1);
    auto* bar = new QStatusBar(content);
    bar->setSizeGripEnabled(false);
    bar->setStyleSheet(
        QStringLiteral("QStatusBar { background: white; } QStatusBar::item { border: none; }"));
    const int widths[4] = {200, 0, 100, 100};
    for (int i = 0; i < 4; ++i) {
        m_panes[i] = new QLabel(bar);
        m_panes[i]->setObjectName(QStringLiteral("statusPane%1").arg(i));
        m_panes[i]->setAutoFillBackground(true);
        if (widths[i] > 0)
            m_panes[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_panes[i], widths[i] > 0 ? 0 : 1);
    }
    layout->addWidget(bar);
    setWidget(content);
    setAttribute(Qt::WA_DeleteOnClose);

    // The frame's commands; their keys work anywhere in the frame.
    m_loadModel =
        AddCommand(LoadModelCommand, QStringLiteral("&Load Model"), [this] { m_document.LoadAsMainFile(); });
    const auto onViews = [this](void (*run)(CExpScriptView&)) { return [this, run] { ForEachView(run); }; };
    AddCommand(CommentCommand, QStringLiteral("Comment Selection\tCtrl+K"), onViews([](CExpScriptView& view) {
                   if (EditingAids* aids = EditingAids::Of(view))
                       aids->CommentSelection(true);
               }));
    AddCommand(UncommentCommand, QStringLiteral("Uncomment Selection\tCtrl+Shift+K"),
               onViews([](CExpScriptView& view) {
                   if (EditingAids* aids = EditingAids::Of(view))
                       aids->CommentSelection(false);
               }));
    AddCommand(FormatCommand, QStringLiteral("Format selection"), onViews([](CExpScriptView& view) {
                   if (EditingAids* aids = EditingAids::Of(view))
                       aids->FormatSelection();
               }));
    AddCommand(OpenFolderCommand, QStringLiteral("Open Containing Folder"),
               [this] { OpenContainingFolder(); });
    AddCommand(LocateInFilesTreeCommand, QStringLiteral("Locate in Files tree"),
               [this] { LocateInFilesTree(); });
    AddCommand(FindInModelTreeCommand, QStringLiteral("Find in model tree"),
               onViews([](CExpScriptView& view) { LocateInModelTree(view); }));
    m_closeOthers = AddCommand(CloseOthersCommand, QStringLiteral("Close All But This"), [this] {
        m_document.Activate();
        CloseAllScriptDocumentsButActive();
    });
    QAction* previous = AddCommand(PreviousTabCommand, QStringLiteral("&Previous Editor Tab"),
                                   [this] { SwitchEditorTab(false); });
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    QAction* next =
        AddCommand(NextTabCommand, QStringLiteral("&Next Editor Tab"), [this] { SwitchEditorTab(true); });
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    AddCommand(SaveCommand, QStringLiteral("&Save"), [this] { m_document.DoSave(); });
    AddCommand(CloseCommand, QStringLiteral("&Close"), [this] { close(); });
    AddCommand(PrintCommand, QStringLiteral("&Print..."), [this] {
        Print();
    })->setShortcut(QKeySequence::Print);
    AddCommand(PrintPreviewCommand, QStringLiteral("Print Pre&view"), [this] { PrintPreview(); });
    connect(view, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaretPanes(); });
    UpdateCaretPanes();
    Refresh();
}

QAction* CExpScriptFrm::AddCommand(int id, const QString& text, std::function<void()> handler) {
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this,
            [handler = std::move(handler)] { UserCallbackGuard(handler); });
    addAction(action);
    return action;
}

QAction* CExpScriptFrm::GetAction(int id) const {
    for (QAction* action : actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

bool CExpScriptFrm::OnCmdMsg(int id) {
    QAction* action = GetAction(id);
    if (action == nullptr)
        return false;
    UpdateActions();
    if (action->isEnabled())
        action->trigger();
    return true;
}

void CExpScriptFrm::UpdateActions() {
    UserCallbackGuard([this] {
        // Locate in Files tree: the main window's active document must belong to the loaded
        // model; without an active document the command keeps its state.
        if (CScriptDocument* active = GetActiveScriptDocument())
            GetAction(LocateInFilesTreeCommand)
                ->setEnabled(active->GetLoadState() != CScriptDocument::NotLoaded);
    });
}

QMenu* CExpScriptFrm::CreateTabContextMenu() {
    UpdateActions();
    auto* menu = new QMenu(this);
    for (const int id : {LoadModelCommand, OpenFolderCommand, LocateInFilesTreeCommand}) {
        menu->addAction(GetAction(id));
        menu->addSeparator();
    }
    for (const int id : {SaveCommand, CloseCommand, CloseOthersCommand})
        menu->addAction(GetAction(id));
    return menu;
}

void CExpScriptFrm::ForEachView(const std::function<void(CExpScriptView&)>& function) {
    if (m_view != nullptr)
        function(*m_view);
}

void CExpScriptFrm::OpenContainingFolder() {
    const std::string path = m_document.GetFilePath();
    if (path.empty())
        return;
    // The folder alone: the file manager opens there.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string text;
    if (!FormatShellExecuteError(text, ShellOpen(folder), "Cannot open explorer at ", folder))
        ShowMessageBox(text, {}, MessageBoxIcon::None, MessageBoxButtons::Ok);
}

void CExpScriptFrm::LocateInFilesTree() {
    CScriptDocument* active = GetActiveScriptDocument();
    if (active == nullptr)
        return;
    if (const auto& locate = GetScriptFrameHooks().locateFileInFilesTree)
        locate(active->GetFilePath());
}

bool CExpScriptFrm::PrintTo(QPrinter& printer) {
    auto* scintilla = dynamic_cast<QsciPrinter*>(&printer);
    if (scintilla == nullptr || m_view == nullptr)
        return false;
    // Half an inch on every side.
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    return scintilla->printRange(m_view) != 0;
}

void CExpScriptFrm::Print() {
    QsciPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(m_document.GetTitle()));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!PrintTo(printer))
        ShowMessageBox("The file could not be printed.", {}, MessageBoxIcon::Warning);
}

void CExpScriptFrm::PrintPreview() {
    QsciPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(m_document.GetTitle()));
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    QPrintPreviewDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this, &printer](QPrinter* target) {
        if (target != &printer || m_view == nullptr)
            return;
        QPainter painter(target);
        printer.printRange(m_view, painter);
    });
    dialog.exec();
}

QLabel* CExpScriptFrm::GetStatusPane(int index) const {
    return index >= 0 && index < 4 ? m_panes[index] : nullptr;
}

void CExpScriptFrm::UpdateCaretPanes() {
    m_panes[2]->setText(QString::fromStdString(m_view->GetLineStatusText()));
    m_panes[3]->setText(QString::fromStdString(m_view->GetColumnStatusText()));
}

void CExpScriptFrm::SwitchEditorTab(bool next) {
    QMdiArea* area = mdiArea();
    if (!area)
        return;
    const QList<QMdiSubWindow*> windows = area->subWindowList();
    const int count = static_cast<int>(windows.size());
    const int index = static_cast<int>(windows.indexOf(this));
    if (index < 0 || count == 0)
        return;
    const int target = next ? (index + 1 == count ? 0 : index + 1) : (index == 0 ? count - 1 : index - 1);
    area->setActiveSubWindow(windows[target]);
}

void CExpScriptFrm::Refresh() {
    const std::string title = m_document.GetTitle();
    setWindowTitle(QString::fromStdString(title));
    m_loadModel->setText(QStringLiteral("&Load Model ") +
                         QString::fromStdString(title.substr(0, title.find_last_not_of(' ') + 1)));
    try {
        setToolTip(QString::fromStdString(m_document.GetLoadStateText()));
        m_tabColor = m_document.GetTabColor();
        // Status pane 0: the load state on its colour, in a text colour that reads on it.
        QPalette palette = m_panes[0]->palette();
        if (m_tabColor.isValid()) {
            const RgbColor text =
                ContrastTextColor({m_tabColor.red(), m_tabColor.green(), m_tabColor.blue()});
            palette.setColor(QPalette::Window, m_tabColor);
            palette.setColor(QPalette::WindowText, QColor(text.red, text.green, text.blue));
        } else {
            palette.setColor(QPalette::Window, Qt::white);
            palette.setColor(QPalette::WindowText, Qt::black);
        }
        m_panes[0]->setPalette(palette);
        m_panes[0]->setText(toolTip());
    } catch (const std::exception& failure) {
        // A file that cannot be tested keeps its last colour; the reason shows as its tip.
        setToolTip(QString::fromStdString(failure.what()));
        LogSystem::Instance().Log(
            "UI", std::string("Cannot test the file of the editor tab: ") + failure.what(), LogError);
    }
    if (QMdiArea* area = mdiArea()) {
        if (auto* tabs = area->findChild<QTabBar*>()) {
            const int index = area->subWindowList().indexOf(this);
            if (index >= 0 && index < tabs->count()) {
                PaintTabColours(*tabs);
                tabs->setTabToolTip(index, toolTip());
                tabs->setTabData(index, m_tabColor);
                if (m_tabColor.isValid()) {
                    const RgbColor text =
                        ContrastTextColor({m_tabColor.red(), m_tabColor.green(), m_tabColor.blue()});
                    tabs->setTabTextColor(index, QColor(text.red, text.green, text.blue));
                }
                tabs->update();
            }
        }
    }
    MoveTabToPendingPosition();
}

void CExpScriptFrm::MoveTabToPendingPosition() {
    if (m_pendingTabPosition < 0)
        return;
    QMdiArea* area = mdiArea();
    QTabBar* tabs = area ? area->findChild<QTabBar*>() : nullptr;
    if (tabs == nullptr)
        return;
    const int target = std::min(m_pendingTabPosition, tabs->count() - 1);
    int index = static_cast<int>(area->subWindowList().indexOf(this));
    // One place at a time, past its neighbour, until the tab stands at the target.
    while (index >= 0 && index != target) {
        const int step = target < index ? index - 1 : index + 1;
        tabs->moveTab(index, step);
        index = step;
    }
    m_pendingTabPosition = -1;
}

void CExpScriptFrm::CloseWithoutQuestion() {
    m_saveAsked = true;
    close();
    m_saveAsked = false;
}

void CExpScriptFrm::closeEvent(QCloseEvent* event) {
    // A modified document asks first (the tab's close button, Close); Cancel keeps it open.
    if (!m_saveAsked && !m_document.SaveModified()) {
        event->ignore();
        return;
    }
    m_document.OnCloseDocument();
    QMdiSubWindow::closeEvent(event);
}
