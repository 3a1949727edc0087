#include "gui/frame/CExpScriptFrm.h"

#include "gui/frame/CExpScriptView.h"
#include "gui/frame/CScriptDocument.h"
#include "gui/frame/GuiUtilities.h"
#include "gui/frame/ScriptDocuments.h"

#include "core/LogSystem.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QPainter>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Paints each document tab in the colour its frame stores as the tab's data: the tab's shape is
// drawn as usual, then its inside is filled with the colour, and the label comes on top. A tab
// without a colour keeps the style's look. One per document area's tab bar, owned by the bar.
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

// Gives the tab bar the colouring style; again when the application's style sheet changed, so
// that the sheet's rules (the highlight of the active tab) stay on top of it.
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

    m_loadModel = new QAction(QStringLiteral("&Load Model"), this);
    connect(m_loadModel, &QAction::triggered, this, [this] { m_document.LoadAsMainFile(); });
    auto* previous = new QAction(QStringLiteral("&Previous Editor Tab"), this);
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    previous->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QAction::triggered, this, [this] { SwitchEditorTab(false); });
    auto* next = new QAction(QStringLiteral("&Next Editor Tab"), this);
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    next->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QAction::triggered, this, [this] { SwitchEditorTab(true); });
    addAction(previous);
    addAction(next);
    m_closeOthers = new QAction(QStringLiteral("Close All But This"), this);
    connect(m_closeOthers, &QAction::triggered, this, [this] {
        m_document.Activate();
        CloseAllScriptDocumentsButActive();
    });
    connect(view, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaretPanes(); });
    UpdateCaretPanes();
    Refresh();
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
}

void CExpScriptFrm::closeEvent(QCloseEvent* event) {
    m_document.OnCloseDocument();
    QMdiSubWindow::closeEvent(event);
}
