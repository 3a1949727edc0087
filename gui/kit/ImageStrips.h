#pragma once
// The image strips of the desktop's toolbars and trees, compiled into the program as resources
// named by their identifiers (":/strips/10101"), and the pictures cut from them. A strip of a tree
// list marks transparency with magenta; it is made transparent when cut. User-interface thread.

#include <vector>

class QImage;
class QString;

// The resource path of a strip identifier.
QString ImageStripPath(int resourceId);
// The strip of a list (1 to 12) for a scale step (clamped to the steps drawn); a null image when
// the list does not exist.
QImage LoadImageStrip(int list, int scaleStep);
// The strip of a resource identifier; a null image when there is none.
QImage LoadImageStripById(int resourceId);
// The strip of a list at the screen's scale step.
QImage LoadImageStrip(int list);
// The strip cut into square cells as wide as it is high, or `cellWidth` wide when given; a tree
// list's magenta becomes transparent.
std::vector<QImage> CutImageStrip(const QImage& strip, int cellWidth, bool magentaIsTransparent);
