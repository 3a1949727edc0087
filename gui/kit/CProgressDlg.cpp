/*
 * Lays out a window with a single bar, scaling its sizes by KivDialog's dialog units. The bar's
 * own range and value are the whole progress state: the constructor sets them, Step raises the
 * value and GetPosition reads it back. Showing the window places it relative to the main window.
 */
#include "gui/kit/CProgressDlg.h"

#include "gui/kit/KivDialog.h"

#include <QProgressBar>

#include <algorithm>
#include <cstdint>

namespace {
// The bar's bounds are 16-bit numbers.
int Clamp16(int value) {
    return std::clamp<int>(value, INT16_MIN, INT16_MAX);
}
} // namespace

CProgressDlg::CProgressDlg(std::string_view caption, int lower, int upper, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    setFont(KivDialog::GetDialogFont());
    resize(static_cast<int>(269 * KivDialog::DialogUnitWidth()),
           static_cast<int>(44 * KivDialog::DialogUnitHeight()));
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(static_cast<int>(16 * KivDialog::DialogUnitWidth()),
                       static_cast<int>(17 * KivDialog::DialogUnitHeight()),
                       static_cast<int>(232 * KivDialog::DialogUnitWidth()),
                       static_cast<int>(10 * KivDialog::DialogUnitHeight()));
    // Reversed bounds collapse to the lower one: 10 and 5 give the range 10 to 10, where Step does
    // nothing. An upper bound of 40000 becomes 32767.
    m_bar->setRange(Clamp16(lower), std::max(Clamp16(lower), Clamp16(upper)));
    m_bar->setValue(m_bar->minimum());
}

void CProgressDlg::Step() {
    if (m_bar->value() < m_bar->maximum())
        m_bar->setValue(m_bar->value() + 1);
}

int CProgressDlg::GetPosition() const {
    return m_bar->value();
}

void CProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QRect main = KivDialog::MainWindowRect();
    const QRect own = frameGeometry();
    move((main.right() - own.right()) / 2, (main.bottom() - own.bottom()) / 2);
}
