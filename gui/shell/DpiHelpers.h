#pragma once
// Sizes of windows, toolbars, cursors and icons on screens of more than 96 dots per inch: sizes
// are designed for 96 dots per inch and scaled by the primary screen's logical resolution, which
// is read once per process (a change while the program runs is not seen). The arithmetic is
// given also as pure functions of a resolution. The cursors and icons are kept, by path, until
// the application object ends. User-interface thread only.

#include <string_view>

class QCursor;
class QIcon;

struct DpiPair {
    int x = 96;
    int y = 96;
    friend bool operator==(const DpiPair&, const DpiPair&) = default;
};

struct DpiSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const DpiSize&, const DpiSize&) = default;
};

// (int(cx × dpi x / 96 + 0.5), int(cy × dpi y / 96 + 0.5)) in double precision.
DpiSize ScaleForDpi(DpiSize size, DpiPair dpi);
// The pixels a control grows by: int((dpi y − 96) / 96 × 4 + 0.5).
int DpiExtraPixelsFor(DpiPair dpi);
// The cursor size: 32 by 32 scaled to the resolution.
DpiSize DpiCursorSizeFor(DpiPair dpi);

// The primary screen's logical resolution, read on the first call made while an application
// object with a screen exists and kept from then on; 96 by 96 (not kept) before.
DpiPair GetScreenDpi();
// How many times the resolution was read from a screen (once per process).
int GetScreenDpiReadCount();
DpiSize ScaleForDpi(DpiSize size);
// Computed from the first resolution asked for and kept.
int GetDpiExtraPixels();

// The cursor drawn by the image file (or Qt resource) at `path`, at the cursor size, with its
// hot spot scaled from the 96-dots-per-inch point (hotX, hotY); kept and shared by path. Null
// when the image cannot be read (not kept: the next call tries again).
const QCursor* LoadDpiScaledCursor(std::string_view path, int hotX, int hotY);
// The icon of the image file at `path`, cut down to `size` scaled to the resolution when it is
// larger. Kept by path: a later call for the path answers the same icon, whatever size it asks
// for. Null when the file cannot be read (not kept: the next call tries again).
const QIcon* LoadDpiScaledIcon(std::string_view path, DpiSize size);
