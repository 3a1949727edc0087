/*
 * Shows a text question and writes the reply into the caller's request. The constructor only
 * stores the request; OnCreate sizes the window from the number of text lines, builds the controls
 * from the request's strings and connects the buttons. The request is held by reference, so it
 * must outlive the dialog.
 */
#include "gui/kit/CQboxDlg.h"

#include "Kivlang/WorkerDialogRequests.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstring>

namespace {

// An empty text still counts as one line, and "a\nb" as two. The text must not be null.
int LineCount(const char* text) {
    return 1 + static_cast<int>(std::count(text, text + std::strlen(text), '\n'));
}

QLabel* MakeText(QWidget* parent, const char* text, const QRect& rect) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(KivDialog::GetDialogFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rect);
    return label;
}

// Right and bottom are exclusive here, because QRect's constructor takes a width and a height.
QRect Edges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

CQboxDlg::CQboxDlg(IKivano::TextInputRequest& request, QWidget* parent)
    : KivDialog(request.title.GetText(), 300, 80, parent), m_request(request) {}

void CQboxDlg::OnCreate() {
    const int r = GetRowHeight();
    // QRect::right() is left + width - 1, so 1 is added to get the exclusive edge.
    const int right = GetCreationClientRect().right() + 1;
    const int a = LineCount(m_request.text.GetText());
    const int b = LineCount(m_request.extraText.GetText());

    const QRect main = MainWindowRect();
    const int width = std::min(main.width() / 3, static_cast<int>(0.8 * main.width()));
    // With a = b = 1 and r = 20 the height is 184: message 20 to 40, edit row 40 to 60, note 65 to
    // 85, buttons 136 to 164.
    const int height = (a + b + 1) * r + 124;
    setGeometry((main.width() - width) / 2, (main.height() - height) / 2, width, height);

    const QFontMetrics metrics(GetDialogFont());
    // A font that reports no average width is taken as two thirds of its height.
    const int cw =
        metrics.averageCharWidth() != 0 ? metrics.averageCharWidth() : 2 * std::abs(metrics.height()) / 3;
    const int n = static_cast<int>(std::strlen(m_request.label.GetText()));
    const int d = 20 + (a + 1) * r;
    const int clientHeight = height;

    m_message = MakeText(this, m_request.text.GetText(), Edges(30, 20, right - 60, 20 + a * r));
    m_label = MakeText(this, m_request.label.GetText(), Edges(30, 20 + a * r, 30 + n * cw, d));
    m_edit = new QLineEdit(QString::fromUtf8(m_request.value.GetText()), this);
    m_edit->setFont(GetDialogFont());
    m_edit->setGeometry(Edges(30 + n * cw, 20 + a * r, right - 60, d));
    m_note = MakeText(this, m_request.extraText.GetText(), Edges(30, d + 5, right - 60, d + 5 + b * r));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setGeometry(Edges(width / 2 - 115, clientHeight - 48, width / 2 - 15, clientHeight - 20));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(Edges(width / 2 + 15, clientHeight - 48, width / 2 + 115, clientHeight - 20));
    for (QPushButton* button : {m_ok, m_cancel}) {
        button->setFont(GetDialogFont());
        // The buttons take no focus, so typing stays in the edit field; Enter still reaches OK as
        // the default button.
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_ok->setDefault(true);
    m_edit->setFocus();
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // The answer is stored before accept() ends the dialog, so the caller finds it in the
        // request.
        m_request.value.SetText(m_edit->text().toUtf8().constData());
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}
