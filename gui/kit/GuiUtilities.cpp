/*
 * Wraps common Qt calls for windows, panes, colours and images; the widget helpers answer false or
 * do nothing on a null pointer. The functions stand alone, except that showing a pane on screen
 * builds on showing and raising it, and the error box on the text formatter. The beep count is the
 * one state kept between calls.
 */
#include "gui/kit/GuiUtilities.h"

#include "core/TextEncoding.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
int beepCount = 0;
} // namespace

void MessageBeep() {
    ++beepCount;
    QApplication::beep();
}

int GetMessageBeepCount() {
    return beepCount;
}

bool WindowHasFocus(const QWidget* window) {
    if (window == nullptr || !window->isVisible())
        return false;
    // Walks up by parent, which does not stop at window borders: focus in a dialog parented inside
    // the window counts too.
    for (const QWidget* focus = QApplication::focusWidget(); focus != nullptr; focus = focus->parentWidget())
        if (focus == window)
            return true;
    return false;
}

bool IsWindowShown(const QWidget* window) {
    return window != nullptr && window->isVisible();
}

void CopyToClipboard(std::string_view text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string FormatLastErrorText(std::string_view text, int errorNumber) {
    std::string result(text);
    result += "\n\n";
    result += std::strerror(errorNumber);
    return result;
}

void ShowLastErrorBox(std::string_view text, std::string_view caption) {
    // errno is read before the Qt calls of the box, since later library calls may overwrite it.
    const std::string message = FormatLastErrorText(text, errno);
    QMessageBox::critical(nullptr, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                          QString::fromStdString(message));
}

bool FillWindowBackground(QPainter& painter, const QRect& rectangle) {
    if (rectangle.width() < 1 || rectangle.height() < 1)
        return false;
    painter.fillRect(rectangle, QGuiApplication::palette().color(QPalette::Base));
    return true;
}

bool FileExists(std::string_view path) {
    std::error_code error;
    // The error-code form reports a failed query without throwing; symbolic links are followed, so
    // a link to a folder answers false.
    const auto status = std::filesystem::status(std::filesystem::path(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

RgbColor ContrastTextColor(RgbColor background) {
    // Green weighs heaviest: yellow (255, 255, 0) gives 225.93 and black text, while (0, 128, 0)
    // gives about 75.1 and white.
    const double luma = 0.299 * background.red + 0.587 * background.green + 0.114 * background.blue;
    return luma > 186.0 ? RgbColor{0, 0, 0} : RgbColor{255, 255, 255};
}

QPoint GetCursorPoint() {
    return QCursor::pos();
}

void HidePane(QDockWidget* pane) {
    if (pane != nullptr)
        pane->hide();
}

void ShowAndActivatePane(QDockWidget* pane) {
    if (pane == nullptr)
        return;
    pane->show();
    pane->raise();
}

void ShowPaneOnScreen(QDockWidget* pane) {
    if (pane == nullptr)
        return;
    ShowAndActivatePane(pane);
    if (pane->isFloating()) {
        // One pixel of overlap with a screen is enough, so a partly hidden pane stays where it is.
        const QRect frame = pane->frameGeometry();
        bool onScreen = false;
        for (const QScreen* screen : QGuiApplication::screens())
            onScreen = onScreen || screen->geometry().intersects(frame);
        if (!onScreen)
            pane->move(20, 20);
    }
    if (QWidget* content = pane->widget(); content != nullptr)
        content->setFocus(Qt::OtherFocusReason);
    else
        pane->setFocus(Qt::OtherFocusReason);
}

bool ProcessBitmapPixels(QImage& image, const std::function<void(std::uint32_t*, int, int)>& callback) {
    if (image.isNull())
        return false;
    // The work goes on a separate image: bits() detaches it from shared data, so the caller's
    // image keeps its pixels until the assignment at the end.
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    if (pixels.isNull())
        return false;
    static_assert(sizeof(QRgb) == sizeof(std::uint32_t));
    // Rows of ARGB32 are packed: width × 4 bytes each.
    callback(reinterpret_cast<std::uint32_t*>(pixels.bits()), pixels.height(), pixels.width());
    // Back to the format the image came in, which may round colours or drop alpha that the
    // callback wrote.
    image = pixels.convertToFormat(image.format());
    return true;
}

std::u16string Utf8ToWideString(std::string_view text) {
    return Utf8ToWide(text);
}
