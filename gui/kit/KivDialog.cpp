/*
 * Sizes a dialog in units of its font and puts off creating controls until the first showing or
 * modal run. Both DoModal and showEvent go through EnsureCreated, which records the row height and
 * the client rectangle and then calls OnCreate once. By then the constructors have finished, so a
 * subclass's override is reached.
 */
#include "gui/kit/KivDialog.h"

#include "gui/shell/DpiHelpers.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

KivDialog::KivDialog(std::string_view title, int widthUnits, int heightUnits, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    setFont(GetDialogFont());
    resize(static_cast<int>(widthUnits * DialogUnitWidth()),
           static_cast<int>(heightUnits * DialogUnitHeight()));
}

const QFont& KivDialog::GetDialogFont() {
    static const QFont font = QApplication::font("QMdiSubWindowTitleBar");
    return font;
}

double KivDialog::DialogUnitWidth() {
    // With an average character 6 pixels wide a unit is 1.5 pixels, and a width of 320 units
    // becomes 480.
    return QFontMetrics(GetDialogFont()).averageCharWidth() / 4.0;
}

double KivDialog::DialogUnitHeight() {
    return QFontMetrics(GetDialogFont()).height() / 8.0;
}

QRect KivDialog::MainWindowRect() {
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<const QMainWindow*>(widget) && !widget->isHidden())
            return widget->frameGeometry();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

void KivDialog::EnsureCreated() {
    if (m_created)
        return;
    // Set before OnCreate, so that control code which shows the dialog does not create the
    // controls twice.
    m_created = true;
    constexpr int border = 1;
    const int fontHeight = QFontMetrics(GetDialogFont()).height();
    m_rowHeight = static_cast<int>(GetScreenDpi().y / 96.0 * (fontHeight + 3 * border));
    m_creationClientRect = QRect(QPoint(0, 0), size());
    OnCreate();
}

int KivDialog::DoModal() {
    EnsureCreated();
    return exec() == QDialog::Accepted ? IdOk : IdCancel;
}

void KivDialog::showEvent(QShowEvent* event) {
    EnsureCreated();
    QDialog::showEvent(event);
}
