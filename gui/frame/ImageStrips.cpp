/*
 * Loads strips, images whose cells stand side by side, from the program's Qt resources and cuts
 * them into icons. A list and a scale step give a resource id, the id a path, the path an image,
 * and the image its cells; ImageStripIcons runs this whole chain for the current DPI.
 */
#include "gui/frame/ImageStrips.h"

#include "gui/frame/FixedTexts.h"
#include "gui/shell/DpiHelpers.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <algorithm>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function has to stay at global scope.
// The local static makes the registration run once.
static void InitResourcesOnce() {
    static const bool done = [] {
        Q_INIT_RESOURCE(ImageStrips);
        return true;
    }();
    (void)done;
}

void InitImageStripResources() {
    InitResourcesOnce();
}

QString ImageStripPath(int resourceId) {
    return QStringLiteral(":/strips/") + QString::number(resourceId);
}

QImage LoadImageStrip(int list, int scaleStep) {
    InitResourcesOnce();
    const int id = ImageStripResourceId(list, scaleStep);
    // Id 0 stands for no strip; the null image returned here becomes an empty list in
    // CutImageStrip.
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

bool IsTreeImageStrip(int list) {
    return std::find(TreeImageListOrder.begin(), TreeImageListOrder.end(), list) != TreeImageListOrder.end();
}

std::vector<QImage> CutImageStrip(const QImage& strip, int cellWidth, bool magentaIsTransparent) {
    std::vector<QImage> cells;
    if (strip.isNull())
        return cells;
    // Without a cell width the cells are square: a strip 128 wide and 16 high gives 8 cells.
    const int width = cellWidth > 0 ? cellWidth : strip.height();
    QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    if (magentaIsTransparent) {
        const QRgb key = qRgb(255, 0, 255);
        for (int y = 0; y < source.height(); ++y) {
            // The conversion to ARGB32 is what allows a scan line to be read as QRgb values.
            // Forcing the alpha bits on makes the comparison ignore the pixel's own alpha.
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x)
                if ((line[x] | 0xFF000000u) == key)
                    line[x] = qRgba(0, 0, 0, 0);
        }
    }
    // A remainder narrower than a cell is dropped: width 70 with cells of 16 gives 4 cells, and
    // the last 6 columns are left out.
    for (int x = 0; x + width <= source.width(); x += width)
        cells.push_back(source.copy(x, 0, width, source.height()));
    return cells;
}

std::vector<QIcon> ImageStripIcons(int list) {
    // The strip and its cell width must use the same step: at step 2 a tree cell is 16 * 6 / 4 =
    // 24 wide.
    const int step = ImageStripStepFor(GetDpiExtraPixels());
    const QImage strip = LoadImageStrip(list, step);
    const bool tree = IsTreeImageStrip(list);
    // Tree cells are 16 wide at step 0 and grow with the strip; toolbar cells are square.
    const int cell = tree ? (16 * (4 + step)) / 4 : 0;
    std::vector<QIcon> icons;
    for (const QImage& image : CutImageStrip(strip, cell, tree))
        icons.emplace_back(QPixmap::fromImage(image));
    return icons;
}
