#pragma once
// ZEP::ZEPView: the view record of the scene layer. A model view keeps one for its window, the
// offscreen camera recorder fills one for every picture, and the model's cameras and scene
// settings write into it: where the eye looks (centre), how the camera is turned (orientation,
// a unit quaternion w, x, y, z of the camera's axes), how far the eye is from the centre (the eye
// sits at centre + distance times the camera's z axis), the projection and the viewport, the
// background, and the viewer aids. All numbers are single-precision floats unless said
// otherwise; a fresh record holds the values given here.

#include <cstdint>

namespace ZEP {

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
    // 1: perspective projection; any other value: orthographic.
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
};

} // namespace ZEP
