/*
 * Measures the item texts in the dialog font, derives the sizes of the list and the dialog from
 * them, and then places the controls by hand. The constructor only stores its arguments; OnCreate
 * does the measuring and filling, and OnOk copies the choice into the members that the getters
 * return.
 */
#include "gui/kit/CComboBoxDlg.h"

#include "Kivlang/IAString_Impl.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>

namespace {

// The edge of a sunken control, in pixels.
constexpr int EdgeWidth = 2;

// Turns edges into the width and height QRect expects; right and bottom are exclusive. Edges 10,
// 20, 72, 40 give a box of 62 by 20.
QRect Edges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

// A null title becomes empty and a negative count becomes 0. The item array is not read until
// OnCreate, so it must still be valid then.
CComboBoxDlg::CComboBoxDlg(const char* title, int itemCount, IKivano::IAString* const* items, QWidget* parent)
    : KivDialog("Dialog", 307, 99, parent), m_title(title ? title : ""), m_itemCount(std::max(0, itemCount)),
      m_items(items) {}

void CComboBoxDlg::OnCreate() {
    const QFontMetrics metrics(GetDialogFont());
    const int average = metrics.averageCharWidth();
    int widest = 0;
    int rowHeight = 0;
    for (int i = 0; i < m_itemCount; ++i) {
        const QString text = QString::fromUtf8(m_items[i]->GetText());
        const int width = metrics.horizontalAdvance(text) + average;
        if (width > widest) {
            widest = width;
            rowHeight = metrics.height();
        }
    }
    const int titleWidth = metrics.horizontalAdvance(QString::fromStdString(m_title)) + average;
    m_comboWidth = widest + 2 * EdgeWidth + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_comboHeight = 10 * rowHeight;
    // A combo box 200 wide asks for a dialog of 300; a title of 250 fits in that, while one of 400
    // widens the dialog to 400.
    m_dialogWidth = std::max(static_cast<int>(1.5 * m_comboWidth), titleWidth);
    m_dialogHeight = 10 * rowHeight;
    resize(m_dialogWidth, m_dialogHeight);
    setWindowTitle(QString::fromStdString(m_title));

    m_combo = new QComboBox(this);
    m_combo->setFont(GetDialogFont());
    m_combo->setGeometry((m_dialogWidth - m_comboWidth) / 2, 2 * rowHeight, m_comboWidth,
                         std::min(m_comboHeight, m_combo->sizeHint().height()));
    // Without items rowHeight is 0: the inner maximum avoids a division by zero and the outer one
    // keeps at least one row.
    m_combo->setMaxVisibleItems(std::max(1, m_comboHeight / std::max(1, rowHeight)));
    // Right and bottom edge of the buttons. A dialog of 400 by 160 gives 380 and 120, so Cancel
    // spans 318 to 380 and OK 236 to 298, both from 100 down to 120.
    const int l = m_dialogWidth - m_dialogWidth / 20;
    const int m = m_dialogHeight - m_dialogHeight / 4;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setGeometry(Edges(l - 62, m - 20, l, m));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setGeometry(Edges(l - m_dialogWidth / 20 - 124, m - 20, l - m_dialogWidth / 20 - 62, m));
    for (QPushButton* button : {m_ok, m_cancel})
        button->setFont(GetDialogFont());
    m_ok->setDefault(true);
    for (int i = 0; i < m_itemCount; ++i)
        m_combo->addItem(QString::fromUtf8(m_items[i]->GetText()));
    if (m_itemCount > 0)
        m_combo->setCurrentIndex(0);
    m_cancel->setFocus();
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CComboBoxDlg::OnOk() {
    const int index = m_combo->currentIndex();
    if (index < 0) {
        // No items: nothing to choose, answered as a cancel.
        reject();
        return;
    }
    // Stored before accept ends the dialog. After a cancel the index is still 0 and the text
    // empty, so callers must look at the dialog's result first.
    m_selectedIndex = index;
    m_selectedText = m_combo->itemText(index).toStdString();
    accept();
}
