/*
 * The dialog keeps its own copy of the text and title from construction on, but fills its window
 * only in OnCreate, where the markup is rendered and the button made. LayOut places both children,
 * at creation and again at each resize.
 */
#include "gui/kit/CTextBrowserDlg.h"

#include "gui/kit/ARichEditCtrl.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>

// A null title is turned into an empty string, because a std::string cannot be built from a null
// pointer; OnCreate then leaves the base dialog's DefaultTitle standing.
CTextBrowserDlg::CTextBrowserDlg(std::string_view text, int followEnd, int wordWrap, const char* title,
                                 QWidget* parent)
    : KivSizedDialog(DefaultTitle, 0.5, 0.5, parent), m_text(text), m_title(title ? title : "") {
    setSizeGripEnabled(true);
    m_browser.Configure(followEnd, wordWrap, 0);
}

CTextBrowserDlg::~CTextBrowserDlg() = default;

void CTextBrowserDlg::OnCreate() {
    KivSizedDialog::OnCreate();
    setWindowIcon(QApplication::windowIcon());
    ARichEditCtrl* control = m_browser.Create(this);
    control->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    control->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LayOut();
    m_browser.RenderMarkup(m_text, false, false);
    if (!m_title.empty())
        setWindowTitle(QString::fromStdString(m_title));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setFont(GetDialogFont());
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    LayOut();
}

// Either child may still be missing, as in OnCreate's first call, made before the button exists.
// At 400 by 300 the text gets 400 by 252 and the button stands at 290, 262, 10 pixels from the
// right and bottom edges.
void CTextBrowserDlg::LayOut() {
    if (ARichEditCtrl* control = m_browser.GetRichEdit())
        control->setGeometry(0, 0, width(), std::max(0, height() - 48));
    if (m_close)
        m_close->setGeometry(width() - 110, height() - 38, 100, 28);
}

void CTextBrowserDlg::resizeEvent(QResizeEvent* event) {
    KivSizedDialog::resizeEvent(event);
    LayOut();
}

void CTextBrowserDlg::showEvent(QShowEvent* event) {
    KivSizedDialog::showEvent(event);
    // The text was laid out for the size the dialog had before it was placed: show its end or
    // its start again for the size it has now.
    if (ARichEditCtrl* control = m_browser.GetRichEdit())
        control->Finish(m_browser.GetFollowEnd() && !control->hasFocus());
}
