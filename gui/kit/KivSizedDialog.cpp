/*
 * Places a dialog on the main window by fractions when its controls are created.
 */
#include "gui/kit/KivSizedDialog.h"

// The base size of 320 by 180 units holds until OnCreate. A width fraction of 0.5 gives m_left
// 0.25, equal margins on both sides.
KivSizedDialog::KivSizedDialog(std::string_view title, double widthFraction, double heightFraction,
                               QWidget* parent)
    : KivDialog(title, 320, 180, parent), m_left((1 - widthFraction) / 2), m_top((1 - heightFraction) / 2),
      m_width(widthFraction), m_height(heightFraction) {}

void KivSizedDialog::PlaceOnMainWindow() {
    const QRect main = MainWindowRect();
    setGeometry(main.left() + static_cast<int>(main.width() * m_left),
                main.top() + static_cast<int>(main.height() * m_top),
                static_cast<int>(main.width() * m_width), static_cast<int>(main.height() * m_height));
}

void KivSizedDialog::OnCreate() {
    PlaceOnMainWindow();
}
