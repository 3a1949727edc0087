/*
 * Turns mouse movements, sets of spheres and window sizes into changes of one camera record, and
 * derives from it the matrices of an offscreen picture. GetRotation gives panning and framing the
 * camera's axes in world coordinates, and the viewport size sets the scale from pixels to world
 * units, so the viewport must be current before a mouse movement is applied. Snap fills a frame
 * from the record, and the two matrix functions work from that frame alone.
 */
#include "zep/scene/ZEPView.h"

#include <osg/Matrixd>
#include <osg/Quat>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ZEP {

namespace {

// Rotations since the orientation was last brought back to unit length, over all views.
std::atomic<int> g_rotationsSinceNormalise{0};
constexpr int kRotationsPerNormalise = 102;

// Half the vertical field of view that ZoomAll fits to: 25 degrees, in radians.
constexpr float kHalfFieldOfView = 0.43633232f;

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// a * b, quaternions w first (Hamilton product).
void Multiply(const float a[4], const float b[4], float out[4]) {
    const float w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    const float x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    const float y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    const float z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

// The turn of the trackball under a mouse move in a w x h viewport, as a quaternion (w first) in
// the camera's frame; false for no turn.
bool TrackballTurn(float w, float h, float x, float y, float xPrevious, float yPrevious, float q[4]) {
    // Maps pixels to -1..1 with y upwards: in a 100 x 100 viewport, pixel (75, 25) becomes (0.5,
    // 0.5).
    const float c[2] = {(2.0f * x - w) / w, (h - 2.0f * y) / h};
    const float p[2] = {(2.0f * xPrevious - w) / w, (h - 2.0f * yPrevious) / h};
    if (c[0] == p[0] && c[1] == p[1])
        return false;
    const float c3[3] = {c[0], c[1], ZEPView::TrackballHeight(1.0f, c[0], c[1])};
    const float p3[3] = {p[0], p[1], ZEPView::TrackballHeight(1.0f, p[0], p[1])};
    // The axis is current x previous: the camera turns from the new point back towards the old
    // one, so the scene seen through it follows the mouse.
    const float n[3] = {c3[1] * p3[2] - c3[2] * p3[1], c3[2] * p3[0] - c3[0] * p3[2],
                        c3[0] * p3[1] - c3[1] * p3[0]};
    const float n2 = Dot(n, n);
    // Nearly parallel points give no usable axis, and the division by nLength below needs a length
    // above zero.
    if (n2 < 1e-9f)
        return false;
    const float d = Dot(c3, c3) * Dot(p3, p3);
    // Points more than a right angle apart (a longer move than the model view lets through)
    // would take the root of a negative number: such a move turns as a right angle's would.
    const float dot = std::max(Dot(c3, p3), 0.0f);
    const float angle = std::atan2(std::sqrt(n2 / d), std::sqrt(dot / d));
    const float nLength = std::sqrt(n2);
    const float s = std::sin(angle / 2.0f);
    q[0] = std::cos(angle / 2.0f);
    for (int i = 0; i < 3; ++i)
        q[i + 1] = n[i] / nLength * s;
    return true;
}

} // namespace

// --- Viewport -------------------------------------------------------------------------------

void ZEPView::SetViewport(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    if (x0 == x1 || y0 == y1)
        return;
    viewportX0 = x0;
    viewportY0 = y0;
    viewportX1 = x1;
    viewportY1 = y1;
    // Reversed corners are stored as given but count as 1 pixel, which keeps the divisions by
    // width and height defined.
    viewportWidth = x1 - x0 > 0 ? static_cast<float>(x1 - x0) : 1.0f;
    viewportHeight = y1 - y0 > 0 ? static_cast<float>(y1 - y0) : 1.0f;
    aspect = viewportWidth / viewportHeight;
}

void ZEPView::ResizeViewport(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // Must be read before SetViewport overwrites the corners. Going from a height of 100 to 200
    // doubles the focal height, so a pixel still covers the same world length; a rectangle that
    // SetViewport ignores gives a ratio of 1.
    const std::int32_t oldHeight = viewportY1 - viewportY0;
    SetViewport(x0, y0, x1, y1);
    if (oldHeight == 0)
        return;
    // A rectangle upside down (or one that was) has no height to scale by.
    const float ratio = static_cast<float>(viewportY1 - viewportY0) / static_cast<float>(oldHeight);
    if (ratio > 0.0f)
        focalHeight *= ratio;
}

// --- Orientation ----------------------------------------------------------------------------

void ZEPView::SetOrientation(const float quaternion[4]) {
    std::copy(quaternion, quaternion + 4, orientation);
}

void ZEPView::GetOrientation(float quaternion[4]) const {
    std::copy(orientation, orientation + 4, quaternion);
}

void ZEPView::GetRotation(float r[3][3]) const {
    const float w = orientation[0], x = orientation[1], y = orientation[2], z = orientation[3];
    // The -0.5 form relies on a unit quaternion. For a quarter turn about z (w = z = 0.7071)
    // column 0 is (0, 1, 0): the camera's x axis points along world y.
    r[0][0] = 2.0f * (w * w + x * x - 0.5f);
    r[0][1] = 2.0f * (x * y - z * w);
    r[0][2] = 2.0f * (x * z + y * w);
    r[1][0] = 2.0f * (x * y + z * w);
    r[1][1] = 2.0f * (w * w + y * y - 0.5f);
    r[1][2] = 2.0f * (y * z - x * w);
    r[2][0] = 2.0f * (x * z - y * w);
    r[2][1] = 2.0f * (y * z + x * w);
    r[2][2] = 2.0f * (w * w + z * z - 0.5f);
}

// --- What the mouse does --------------------------------------------------------------------

void ZEPView::ScreenToWorld(float dx, float dy, float world[3]) const {
    // Focal height times aspect is the visible width: with a focal height of 1 and a 100 x 100
    // viewport, dx = 10 gives a = -0.1. The depth axis, column 2, is left out below, so the
    // movement stays in the view plane.
    const float a = -(dx / viewportWidth) * focalHeight * aspect;
    const float b = (dy / viewportHeight) * focalHeight;
    float r[3][3];
    GetRotation(r);
    for (int i = 0; i < 3; ++i)
        world[i] = r[i][0] * a + r[i][1] * b;
}

void ZEPView::Pan(float dx, float dy) {
    float move[3];
    ScreenToWorld(dx, dy, move);
    for (int i = 0; i < 3; ++i)
        centre[i] -= move[i];
}

void ZEPView::Zoom(float d) {
    // One factor for all three keeps the ratio of focal height to focal distance, and so the field
    // of view. In a viewport 100 high, d = 10 gives 0.9, a closer view; the factor is positive
    // only while d is below the viewport height.
    const float f = 1.0f - d / viewportHeight;
    focalHeight *= f;
    distance *= f;
    focalDistance *= f;
}

float ZEPView::TrackballHeight(float r, float x, float y) {
    static const float logOfRim = std::log(0.025f);
    // The height stays positive beyond the rim too, where a sphere would have no point; at s = 0.5
    // it is about 0.4 r.
    const float s = std::sqrt(x * x + y * y) / r;
    return r * std::exp(logOfRim * s * s);
}

void ZEPView::Rotate(float x, float y, float xPrevious, float yPrevious) {
    float q[4];
    if (TrackballTurn(viewportWidth, viewportHeight, x, y, xPrevious, yPrevious, q)) {
        float turned[4];
        // The turn stands on the right because q is given in the camera's frame; on the left it
        // would act about the world axes.
        Multiply(orientation, q, turned);
        std::copy(turned, turned + 4, orientation);
    }
    // Calls that turned nothing count as well. Rounding in repeated products lets the length drift
    // from the 1 that GetRotation relies on.
    if (++g_rotationsSinceNormalise < kRotationsPerNormalise)
        return;
    g_rotationsSinceNormalise = 0;
    const float length = std::sqrt(orientation[0] * orientation[0] + orientation[1] * orientation[1] +
                                   orientation[2] * orientation[2] + orientation[3] * orientation[3]);
    if (length > 0.0f)
        for (float& component : orientation)
            component /= length;
}

// --- Framing --------------------------------------------------------------------------------

void ZEPView::ZoomAll(int count, const float* centres, const float* radii) {
    float r[3][3];
    GetRotation(r);
    float low[3] = {1e38f, 1e38f, 1e38f};
    float high[3] = {-1e38f, -1e38f, -1e38f};
    for (int i = 0; i < count; ++i) {
        const float offset[3] = {centres[3 * i] - centre[0], centres[3 * i + 1] - centre[1],
                                 centres[3 * i + 2] - centre[2]};
        for (int k = 0; k < 3; ++k) {
            // Row k of R^T is column k of R.
            const float v = r[0][k] * offset[0] + r[1][k] * offset[1] + r[2][k] * offset[2];
            low[k] = std::min(low[k], v - radii[i]);
            high[k] = std::max(high[k], v + radii[i]);
        }
    }
    float middle[3];
    for (int k = 0; k < 3; ++k)
        middle[k] = 0.5f * (low[k] + high[k]);
    // The middle was measured from the old centre in view axes, so it is turned into world axes
    // and added, not assigned.
    for (int i = 0; i < 3; ++i)
        centre[i] += r[i][0] * middle[0] + r[i][1] * middle[1] + r[i][2] * middle[2];
    // The larger need wins, the width being converted to a height by the aspect. One sphere of
    // radius 1 at aspect 1 gives a focal height of 2 and a distance of about 2.14; near would be
    // 0.11 and is capped at 0.01, far would be 31 and is raised to 1000.
    focalHeight = std::max((high[0] - low[0]) / aspect, high[1] - low[1]);
    distance = focalDistance = focalHeight / (2.0f * std::tan(kHalfFieldOfView));
    const float halfDepth = 0.5f * (high[2] - low[2]);
    nearDistance = std::clamp((distance - halfDepth) / 10.0f, 1e-6f, 0.01f);
    farDistance = std::max(10.0f * (halfDepth + distance), 1000.0f);
}

// --- Offscreen pictures ---------------------------------------------------------------------

ZEPSnapFrame ZEPView::Snap(std::int32_t width, std::int32_t height) {
    // This changes the view itself, which keeps the picture's viewport and aspect afterwards. A
    // width or height of 0 is ignored, and the earlier aspect then serves below.
    SetViewport(0, 0, width, height);
    ZEPSnapFrame frame;
    const double h = static_cast<double>(focalHeight) * 0.5;
    frame.orthographic = perspective == 0;
    if (frame.orthographic) {
        frame.top = h;
        frame.farPlane = 50.0 * (h * nearDistance / focalDistance);
        frame.distance = 50.0 * static_cast<double>(distance);
    } else {
        // By similar triangles, a half-height of 0.5 at focal distance 10 becomes 0.0005 at a near
        // plane of 0.01.
        frame.top = h * nearDistance / focalDistance;
        frame.farPlane = farDistance;
        frame.distance = distance;
    }
    frame.right = aspect * frame.top;
    frame.left = -frame.right;
    frame.bottom = -frame.top;
    frame.nearPlane = nearDistance;
    std::copy(centre, centre + 3, frame.centre);
    std::copy(orientation, orientation + 4, frame.orientation);
    std::copy(backgroundColor, backgroundColor + 3, frame.background);
    return frame;
}

osg::Matrixd SnapProjectionMatrix(const ZEPSnapFrame& frame) {
    if (frame.orthographic)
        return osg::Matrixd::ortho(frame.left, frame.right, frame.bottom, frame.top, frame.nearPlane,
                                   frame.farPlane);
    return osg::Matrixd::frustum(frame.left, frame.right, frame.bottom, frame.top, frame.nearPlane,
                                 frame.farPlane);
}

osg::Matrixd SnapViewMatrix(const ZEPSnapFrame& frame) {
    // The scene library's quaternion takes x, y, z, w.
    const osg::Quat rotation(frame.orientation[1], frame.orientation[2], frame.orientation[3],
                             frame.orientation[0]);
    // With row vectors the leftmost matrix acts first, so the order matters: the centre itself
    // ends up at (0, 0, -distance).
    return osg::Matrixd::translate(-osg::Vec3d(frame.centre[0], frame.centre[1], frame.centre[2])) *
           osg::Matrixd::rotate(rotation.inverse()) * osg::Matrixd::translate(0.0, 0.0, -frame.distance);
}

} // namespace ZEP
