#pragma once
// ZEP::ZEPView: the view record of the scene layer and the camera model of a model view. A model
// view keeps one for its window, the offscreen camera recorder fills one for every picture, and
// the model's cameras and scene settings write into it: where the eye looks (centre), how the
// camera is turned (orientation, a unit quaternion w, x, y, z of the camera's axes), how far the
// eye is from the centre (the eye sits at centre + distance times the camera's z axis), the
// projection and the viewport, the background, and the viewer aids. All numbers are
// single-precision floats unless said otherwise; a fresh record holds the values given here.
//
// The operations are those the mouse drives in a model view (pan, zoom, trackball rotation),
// fitting the view to a set of spheres, the viewport, and the camera of an offscreen picture
// (Snap). Free of OpenSceneGraph: the language headers include it; the matrices of a picture are
// built by SnapProjectionMatrix and SnapViewMatrix.

#include <cstdint>

namespace osg {
class Matrixd;
}

namespace ZEP {

// The camera of one picture: the six values of its projection, the pose, and whether it is
// orthographic. The eye stands `distance` from the centre along the camera's z axis.
struct ZEPSnapFrame {
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
    double nearPlane = 0.0;
    double farPlane = 0.0;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float orientation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    double distance = 0.0;
    bool orthographic = false;
    float background[3] = {0.0f, 0.0f, 0.0f};
};

struct ZEPView {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float orientation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    // The eye distance added to orthographic views, so that switching projections clips nothing.
    float orthoDepthOffset = 1000.0f;
    float nearDistance = 0.01f;
    float farDistance = 1000.0f;
    // The visible height is focalHeight at the distance focalDistance.
    float focalDistance = 10.0f;
    float focalHeight = 1.0f;
    // Viewport width / height.
    float aspect = 1.0f;
    // 1: perspective projection; any other value: orthographic (an offscreen picture, Snap, is
    // orthographic for 0 only; the cameras write 1 or 0).
    std::int32_t perspective = 1;
    std::int32_t viewportX0 = 0;
    std::int32_t viewportX1 = 100;
    std::int32_t viewportY0 = 0;
    std::int32_t viewportY1 = 100;
    float viewportWidth = 100.0f;
    float viewportHeight = 100.0f;
    float backgroundColor[3] = {0.9f, 0.9f, 0.9f};
    // Kept for the windows that draw the view; the cameras leave them alone.
    float secondColor[3] = {0.7f, 0.7f, 0.7f};
    std::int32_t colorFlag = 1;

    // Viewer aids: the global reference frame, the focal plane and the track ball (two flags,
    // which the model view's modes set; see KivSceneViewer).
    bool showRefFrame = false;
    bool showFocalPlane = false;
    bool trackBallRotating = false;
    bool trackBallShown = false;

    // --- Viewport ---------------------------------------------------------------------------
    // Takes the rectangle (ignored when it has no width or no height); the viewport size is at
    // least 1 pixel either way and the aspect follows it.
    void SetViewport(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
    // As SetViewport, and the focal height follows the change of the height, so that the picture
    // keeps its scale in pixels (not when the old or the new rectangle stands upside down).
    void ResizeViewport(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

    // --- Orientation ------------------------------------------------------------------------
    void SetOrientation(const float quaternion[4]);
    void GetOrientation(float quaternion[4]) const;
    // The rotation matrix of the orientation, row by row: its columns are the camera's axes.
    void GetRotation(float matrix[3][3]) const;

    // --- What the mouse does ----------------------------------------------------------------
    // A movement of dx, dy pixels as a movement in the view plane, in world axes: the whole
    // viewport height spans the focal height (x to the left, y upwards for positive values).
    void ScreenToWorld(float dx, float dy, float world[3]) const;
    // Moves the centre by the mouse movement (the previous minus the current position).
    void Pan(float dx, float dy);
    // Scales the focal height and both distances by 1 - d / viewport height.
    void Zoom(float d);
    // Turns the camera as a trackball under the mouse moving from the previous to the current
    // position (window pixels, y downwards); the rotation acts in the camera's own frame. A move
    // so long that the two trackball points are more than a right angle apart turns by the
    // angle of a right angle's points. Every 102nd call, counted over all views, brings the
    // orientation back to unit length.
    void Rotate(float x, float y, float xPrevious, float yPrevious);
    // The height of the trackball of radius r over the point (x, y): r at the centre, falling
    // to r * 0.025 at distance r.
    static float TrackballHeight(float r, float x, float y);

    // --- Framing ----------------------------------------------------------------------------
    // Fits the view to `count` spheres (centres, 3 floats each; radii): the centre moves to the
    // middle of their box in view axes, the focal height takes the box, the distances a field of
    // view of 50 degrees, near and far the box's depth. Callers pass at least one sphere.
    void ZoomAll(int count, const float* centres, const float* radii);

    // --- Offscreen pictures -----------------------------------------------------------------
    // The camera of a picture of width x height pixels: the viewport becomes the picture
    // (SetViewport), half the focal height is the half-height of the view volume, at the near
    // plane for a perspective view (perspective not 0) and as it stands for an orthographic one
    // (perspective 0); the aspect gives the width. An orthographic eye stands 50 times farther
    // away than the distance, and its far plane is a nominal one, 50 times the half-height at the
    // near plane: the offscreen renderer takes near and far from the scene's bounds then.
    ZEPSnapFrame Snap(std::int32_t width, std::int32_t height);
};

// The projection of a picture: osg::Matrixd::frustum, or ortho when orthographic, of the six
// values.
osg::Matrixd SnapProjectionMatrix(const ZEPSnapFrame& frame);
// The view matrix of a picture: the centre moved to the origin, turned by the inverse of the
// orientation, moved by the distance along -z (OpenSceneGraph's row-vector order).
osg::Matrixd SnapViewMatrix(const ZEPSnapFrame& frame);

} // namespace ZEP
