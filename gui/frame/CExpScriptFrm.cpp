#include "gui/frame/CExpScriptFrm.h"

#include "gui/frame/CExpScriptView.h"
#include "gui/frame/CScriptDocument.h"
#include "gui/frame/GuiUtilities.h"

#include "core/LogSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QTabBar>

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
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose);
    Refresh();
}

void CExpScriptFrm::Refresh() {
    setWindowTitle(QString::fromStdString(m_document.GetTitle()));
    try {
        setToolTip(QString::fromStdString(m_document.GetLoadStateText()));
        m_tabColor = m_document.GetTabColor();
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
