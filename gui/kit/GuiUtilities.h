#pragma once
// Small helpers that many windows share: focus and visibility of windows, showing and hiding
// docking panes, the clipboard, the text colour that reads on a background, filling a window's
// background, pixels of an image, files, text conversion and an error box. User-interface thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QDockWidget;
class QImage;
class QPainter;
class QPoint;
class QRect;
class QWidget;

// True when the window is visible and the focus widget is the window or lies inside it.
bool WindowHasFocus(const QWidget* window);
// True when the window exists and is visible.
bool IsWindowShown(const QWidget* window);
// Puts the text on the clipboard.
void CopyToClipboard(std::string_view text);
// The text of an error box: the text, two line breaks and the system's text of the error number.
std::string FormatLastErrorText(std::string_view text, int errorNumber);
// Shows an error box with the text and the system's text of the last error (errno).
void ShowLastErrorBox(std::string_view text, std::string_view caption);
// Fills the rectangle with the window colour of the palette; false, and nothing painted, for an
// empty rectangle.
bool FillWindowBackground(QPainter& painter, const QRect& rectangle);
// True when the path names an existing file that is not a folder.
bool FileExists(std::string_view path);

struct RgbColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};
// Black when the background's luma (0.299 R + 0.587 G + 0.114 B) is above 186, white otherwise.
RgbColor ContrastTextColor(RgbColor background);

// Sounds the default beep (a typed character where nothing takes one).
void MessageBeep();
// How many beeps sounded in this process, for the windows' checks.
int GetMessageBeepCount();

// The cursor in screen coordinates.
QPoint GetCursorPoint();
// Hides the pane at once.
void HidePane(QDockWidget* pane);
// Shows the pane at once and raises it among its tabs.
void ShowAndActivatePane(QDockWidget* pane);
// Shows, raises and focuses the pane; a floating pane entirely off every screen moves to (20, 20)
// with its size kept.
void ShowPaneOnScreen(QDockWidget* pane);
// Lets the callback change the image's 32-bit pixels (ARGB, rows top first; the arguments are the
// pixels, the height and the width); false, and the image unchanged, when it has no pixels.
bool ProcessBitmapPixels(QImage& image, const std::function<void(std::uint32_t*, int, int)>& callback);
// The UTF-8 text as UTF-16; a byte sequence that is not UTF-8 becomes U+FFFD.
std::u16string Utf8ToWideString(std::string_view text);
