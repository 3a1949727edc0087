/*
 * Loads toolbar and tree strips from the compiled resources and cuts them into pictures. The
 * loaders register the resources before they read; an unknown list or identifier gives a null
 * image, which cutting turns into an empty list.
 */
#include "gui/kit/ImageStrips.h"

#include "gui/kit/FixedTexts.h"
#include "gui/shell/DpiHelpers.h"

#include <QImage>
#include <QString>

#include <algorithm>

static void InitResourcesOnce() {
    // The static makes the registration run once, on the first load.
    static const bool done = [] {
        Q_INIT_RESOURCE(ImageStrips);
        return true;
    }();
    (void)done;
}

QString ImageStripPath(int resourceId) {
    return QStringLiteral(":/strips/") + QString::number(resourceId);
}

QImage LoadImageStrip(int list, int scaleStep) {
    InitResourcesOnce();
    const int id = ImageStripResourceId(list, scaleStep);
    if (id == 0)
        return {};
    return QImage(ImageStripPath(id));
}

QImage LoadImageStripById(int resourceId) {
    InitResourcesOnce();
    return QImage(ImageStripPath(resourceId));
}

QImage LoadImageStrip(int list) {
    return LoadImageStrip(list, GetDpiExtraPixels());
}

std::vector<QImage> CutImageStrip(const QImage& strip, int cellWidth, bool magentaIsTransparent) {
    std::vector<QImage> cells;
    if (strip.isNull())
        return cells;
    const int width = cellWidth > 0 ? cellWidth : strip.height();
    QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    if (magentaIsTransparent) {
        const QRgb key = qRgb(255, 0, 255);
        for (int y = 0; y < source.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            // Alpha is forced to opaque for the comparison, so magenta matches whatever its alpha.
            for (int x = 0; x < source.width(); ++x)
                if ((line[x] | 0xFF000000u) == key)
                    line[x] = qRgba(0, 0, 0, 0);
        }
    }
    // A remainder narrower than a cell is dropped: 100 pixels cut at 16 give 6 cells.
    for (int x = 0; x + width <= source.width(); x += width)
        cells.push_back(source.copy(x, 0, width, source.height()));
    return cells;
}
