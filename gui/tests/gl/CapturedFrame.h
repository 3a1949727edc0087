#pragma once
// Reading the frame a view captured for the drawing tests (RGBA rows, bottom row first): a read
// outside the frame fails the test with the point and the frame's size, never throws.

#include "gui/views/CModelView.h"

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace viewgltest {

using Rgb = std::array<int, 3>;

// The pendulum's rod in the segment's colour (0.75, 0.68, 0.33), lit: red and green well above
// blue, where the background (0.9, 0.9, 0.94) has blue highest.
inline bool PendulumRodColoured(const Rgb& p) {
    return p[0] > p[2] + 20 && p[1] > p[2] + 20;
}

// A point of the pendulum's rod at hinge angle theta: s along its axis from its centre of mass
// towards the pivot at (0, 1.5, 0).
inline osg::Vec3d PendulumRodPoint(double theta, double s) {
    return {(0.5 - s) * std::sin(theta), 1.5 - (0.5 - s) * std::cos(theta), 0.0};
}

// The window point of a model point under the view's matrices (bottom row 0).
inline osg::Vec3d WindowPointOf(const CModelView& view, const osg::Vec3d& point) {
    const ZEP::ZEPView& record = view.GetView();
    const osg::Vec3d ndc = point * (CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record));
    return {record.viewportX0 + (ndc.x() + 1.0) * 0.5 * record.viewportWidth,
            record.viewportY0 + (ndc.y() + 1.0) * 0.5 * record.viewportHeight, ndc.z()};
}

// Whether the view's last captured frame was drawn at its present viewport's size. On a busy
// machine a pane can take its final size after its first frame, and a point worked out from
// the present viewport is looked for in a frame of that size only.
inline bool DrawnAtItsSize(const CModelView& view) {
    const ZEP::ZEPView& record = view.GetView();
    return view.GetDrawing().GetCapturedWidth() == static_cast<int>(record.viewportWidth) &&
           view.GetDrawing().GetCapturedHeight() == static_cast<int>(record.viewportHeight);
}

// Whether the point (bottom row 0) lies in the view's captured frame.
inline bool InCapturedFrame(const CModelView& view, int x, int y) {
    return x >= 0 && y >= 0 && x < view.GetDrawing().GetCapturedWidth() &&
           y < view.GetDrawing().GetCapturedHeight();
}

// The captured frame's pixel (bottom row 0). A point outside the frame fails the test with the
// point and the frame's size, and reads as no colour at all (-1, -1, -1).
inline Rgb CapturedPixel(const CModelView& view, int x, int y) {
    const std::vector<std::uint8_t>& frame = view.GetDrawing().GetCapturedFrame();
    const int width = view.GetDrawing().GetCapturedWidth();
    const int height = view.GetDrawing().GetCapturedHeight();
    if (!InCapturedFrame(view, x, y) || frame.size() < static_cast<std::size_t>(width) * height * 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") read outside the captured frame of " << width
                      << " x " << height << " (" << frame.size() << " bytes)";
        return {-1, -1, -1};
    }
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {frame[at], frame[at + 1], frame[at + 2]};
}

// Whether a pixel within one pixel of the window point (bottom row 0) passes the test. A point
// outside the captured frame fails the test with its place and the frame's size; of the
// neighbours of a point inside it, those outside are not there to read.
inline bool AnyPixelNear(const CModelView& view, const osg::Vec3d& window,
                         const std::function<bool(const Rgb&)>& test) {
    const int cx = static_cast<int>(std::floor(window.x()));
    const int cy = static_cast<int>(std::floor(window.y()));
    if (!InCapturedFrame(view, cx, cy)) {
        CapturedPixel(view, cx, cy);
        return false;
    }
    for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            if (InCapturedFrame(view, x, y) && test(CapturedPixel(view, x, y)))
                return true;
    return false;
}

} // namespace viewgltest
