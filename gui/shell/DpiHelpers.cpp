/*
 * Scales sizes by the primary screen's resolution and keeps the cursors and icons made with it.
 * The functions without a resolution argument get it from GetScreenDpi and pass it to the pure
 * ones. The loaders look in a shared cache by path, and read and scale the image only on a miss.
 * Call them once the GUI application exists, since pixmaps need it.
 */
#include "gui/shell/DpiHelpers.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <map>
#include <optional>
#include <string>

namespace {

// Empty means not read yet, which a plain 96 by 96 could not tell from a real reading.
std::optional<DpiPair>& KeptDpi() {
    static std::optional<DpiPair> dpi;
    return dpi;
}

int& ReadCount() {
    static int count = 0;
    return count;
}

int Scale(int size, int dpi) {
    // Rounds to the nearest pixel: 15 at 120 dots per inch is 18.75 and gives 19.
    return static_cast<int>(static_cast<double>(size) * dpi / 96.0 + 0.5);
}

// The icons and cursors, by path. Emptied when the application object ends, while Qt can still
// release their pixmaps.
struct ImageCache {
    std::map<std::string, QIcon, std::less<>> icons;
    std::map<std::string, QCursor, std::less<>> cursors;
    bool cleanupRegistered = false;
};

ImageCache& Cache() {
    static ImageCache cache;
    // Registered only once an application object exists, and once for each: the routine resets the
    // flag, so a later application object registers again.
    if (!cache.cleanupRegistered && QCoreApplication::instance() != nullptr) {
        qAddPostRoutine([] {
            ImageCache& c = Cache();
            c.icons.clear();
            c.cursors.clear();
            c.cleanupRegistered = false;
        });
        cache.cleanupRegistered = true;
    }
    return cache;
}

QImage ReadImage(std::string_view path) {
    QImage image;
    image.load(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    return image;
}

} // namespace

DpiSize ScaleForDpi(DpiSize size, DpiPair dpi) {
    return {Scale(size.cx, dpi.x), Scale(size.cy, dpi.y)};
}

int DpiExtraPixelsFor(DpiPair dpi) {
    // Gives 0 at 96, 1 at 120 and 2 at 144 dots per inch.
    return static_cast<int>((dpi.y - 96) / 96.0 * 4 + 0.5);
}

DpiSize DpiCursorSizeFor(DpiPair dpi) {
    return ScaleForDpi(DpiSize{32, 32}, dpi);
}

DpiPair GetScreenDpi() {
    std::optional<DpiPair>& kept = KeptDpi();
    if (kept)
        return *kept;
    // The cast also rules out a console application, which has no screens to ask.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen == nullptr)
        return DpiPair{};
    ++ReadCount();
    kept = DpiPair{static_cast<int>(screen->logicalDotsPerInchX() + 0.5),
                   static_cast<int>(screen->logicalDotsPerInchY() + 0.5)};
    return *kept;
}

int GetScreenDpiReadCount() {
    return ReadCount();
}

DpiSize ScaleForDpi(DpiSize size) {
    return ScaleForDpi(size, GetScreenDpi());
}

int GetDpiExtraPixels() {
    // Kept for good, even if computed from the 96 by 96 fallback, so the first call should come
    // after the screen exists.
    static const int extra = DpiExtraPixelsFor(GetScreenDpi());
    return extra;
}

const QCursor* LoadDpiScaledCursor(std::string_view path, int hotX, int hotY) {
    ImageCache& cache = Cache();
    // The path alone is the key, so a later call with another hot spot gets the first one's
    // cursor.
    if (const auto found = cache.cursors.find(path); found != cache.cursors.end())
        return &found->second;
    const QImage image = ReadImage(path);
    if (image.isNull())
        return nullptr;
    const DpiPair dpi = GetScreenDpi();
    const DpiSize size = DpiCursorSizeFor(dpi);
    const QPixmap pixmap =
        QPixmap::fromImage(image.scaled(size.cx, size.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const auto [placed, inserted] =
        cache.cursors.emplace(std::string(path), QCursor(pixmap, Scale(hotX, dpi.x), Scale(hotY, dpi.y)));
    // Map nodes do not move, so the pointer stays valid as others are added, until the cache is
    // emptied.
    return &placed->second;
}

const QIcon* LoadDpiScaledIcon(std::string_view path, DpiSize size) {
    ImageCache& cache = Cache();
    if (const auto found = cache.icons.find(path); found != cache.icons.end())
        return &found->second;
    QImage image = ReadImage(path);
    if (image.isNull())
        return nullptr;
    const DpiSize scaled = ScaleForDpi(size);
    // Only shrinks, keeping the proportions: 64 by 32 for a 24 by 24 limit becomes 24 by 12.
    if (image.width() > scaled.cx || image.height() > scaled.cy)
        image = image.scaled(scaled.cx, scaled.cy, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const auto [placed, inserted] = cache.icons.emplace(std::string(path), QIcon(QPixmap::fromImage(image)));
    return &placed->second;
}
