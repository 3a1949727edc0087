#pragma once
// Reading the frame a view captured for the drawing tests (RGBA rows, bottom row first): a read
// outside the frame fails the test with the point and the frame's size, never throws.

#include "gui/views/CModelView.h"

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
