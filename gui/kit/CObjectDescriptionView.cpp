/*
 * Two read-only views, each wrapping one child control that it sizes itself on every resize. The
 * description view joins the HTML that objects write about themselves and hands it to a browser
 * control. The preview view fills a plain text control, either with a text it is given or with the
 * content of a file. Both offer Copy, which passes the request on to the child.
 */
#include "gui/kit/CObjectDescriptionView.h"

#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/CommandIds.h"

#include "Kivlang/KivObject.h"
#include "core/ATex.h"
#include "core/TextFileReader.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTextBrowser>

#include <filesystem>
#include <sstream>

// --- CObjectDescriptionView ------------------------------------------------------------------

CObjectDescriptionView::CObjectDescriptionView(QWidget* parent)
    : QWidget(parent), m_browser(new AHTMLBrowserCtrl(this)) {
    m_browser->setGeometry(0, 0, width(), height());
    m_browser->SetHTML(InitialText, "default_body");
    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // The focus usually sits in the browser inside this view, so the shortcut has to work for
    // child widgets too.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] { Copy(); });
    addAction(copy);
}

CObjectDescriptionView::~CObjectDescriptionView() = default;

// Objects write into one stream in list order. Null entries are skipped, and an empty list gives
// an empty string, which clears the page.
std::string CObjectDescriptionView::DescriptionsHtml(const std::vector<KivObject*>& objects) {
    std::ostringstream page;
    for (KivObject* object : objects)
        if (object != nullptr)
            object->WriteHtmlDescription(page, ATex::HtmlLinks);
    return page.str();
}

void CObjectDescriptionView::ShowObjects(const std::vector<KivObject*>& objects) {
    m_browser->SetHTML(DescriptionsHtml(objects), "");
}

void CObjectDescriptionView::Copy() {
    m_browser->GetBrowser()->copy();
}

// The caller owns the menu although the view is its parent; deleting it takes it off the parent's
// child list. The text after the tab is shown as the shortcut but registers none, since the
// constructor's action handles the key.
std::unique_ptr<QMenu> CObjectDescriptionView::BuildContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    QAction* copy = menu->addAction(QStringLiteral("&Copy\tCtrl+C"));
    copy->setData(CommandId::EditCopy);
    connect(copy, &QAction::triggered, this, [this] { Copy(); });
    return menu;
}

void CObjectDescriptionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // One redraw for the view and its page, however the resize nests.
    setUpdatesEnabled(false);
    // No layout manages the browser, so it has to be stretched by hand.
    m_browser->setGeometry(0, 0, width(), height());
    setUpdatesEnabled(true);
}

void CObjectDescriptionView::contextMenuEvent(QContextMenuEvent* event) {
    // exec waits until the menu closes, and the temporary pointer keeps the menu alive until the
    // end of the statement.
    BuildContextMenu()->exec(event->globalPos());
}

// --- CFilePreviewView ------------------------------------------------------------------------

CFilePreviewView::CFilePreviewView(QWidget* parent)
    : QWidget(parent), m_text(std::make_unique<CTextBrowserCtrl>()) {
    m_text->Configure(1, 0, 0);
    ARichEditCtrl* control = m_text->Create(this);
    control->setReadOnly(true);
    control->setLineWrapMode(QTextEdit::NoWrap);
    control->setGeometry(0, 0, width(), height());
}

CFilePreviewView::~CFilePreviewView() = default;

// With showText the argument is the content itself; otherwise it is a path. An empty path or a
// folder clears the view.
void CFilePreviewView::ShowFile(std::string_view text, bool showText) {
    ARichEditCtrl* control = m_text->GetRichEdit();
    if (control == nullptr)
        return;
    if (showText) {
        control->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    // With an error code is_directory does not throw: a path that cannot be examined counts as no
    // folder and goes on to the reader.
    std::error_code error;
    if (text.empty() || std::filesystem::is_directory(std::string(text), error)) {
        control->clear();
        return;
    }
    // A file that cannot be read is logged by the reader and leaves the view as it was.
    const std::optional<std::string> content = ReadTextFileMapped(text);
    if (!content)
        return;
    control->setPlainText(QString::fromUtf8(content->data(), static_cast<qsizetype>(content->size())));
}

std::string CFilePreviewView::GetText() const {
    const ARichEditCtrl* control = m_text->GetRichEdit();
    return control != nullptr ? control->toPlainText().toStdString() : std::string();
}

void CFilePreviewView::Copy() {
    if (ARichEditCtrl* control = m_text->GetRichEdit())
        control->copy();
}

bool CFilePreviewView::CanCopy() const {
    const ARichEditCtrl* control = m_text->GetRichEdit();
    // Nothing can be copied without a selection, so this can decide whether a copy command is
    // enabled.
    return control != nullptr && control->textCursor().hasSelection();
}

void CFilePreviewView::resizeEvent(QResizeEvent* event) {
    if (ARichEditCtrl* control = m_text->GetRichEdit())
        control->setGeometry(0, 0, width(), height());
    QWidget::resizeEvent(event);
}
