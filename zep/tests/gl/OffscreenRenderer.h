#pragma once
// The offscreen renderer of the GL tests: the scene layer's renderer (AOffscreenRenderer) at a
// fixed clear colour with the matrices' own near and far planes. Making the context fails
// loudly: a GL test fails, never skips, without one.

#include "zep/output/AOffscreenRenderer.h"
#include "zep/scene/ZEPTypes.h"

#include <osg/Matrixd>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zepgltest {

// The clear colour of the pictures, (230, 230, 240) in bytes.
inline constexpr float ClearRed = 0.9f, ClearGreen = 0.9f, ClearBlue = 0.94f;

// A pixel's red, green and blue bytes, as the renderer's Pixel answers them, and the clear colour
// in them.
using Rgb = std::array<std::uint8_t, 3>;
inline const Rgb clearColour{230, 230, 240};

// A colour that lighting leaves alone: emitted only (no ambient, diffuse or specular part), so
// that a pixel of the object has exactly its colour.
inline ZEP::MaterialBlock Glowing(const ZEP::Vec3d& colour) {
    ZEP::MaterialBlock block;
    block.ambient = block.diffuse = block.specular = ZEP::Vec3d(0, 0, 0);
    block.emission = colour;
    return block;
}

class OffscreenRenderer : public ZEP::AOffscreenRenderer {
public:
    // Throws std::runtime_error when no context can be made.
    OffscreenRenderer(int width, int height, int samples = 0)
        : AOffscreenRenderer(width, height, false, samples) {
        if (!CreateContext())
            throw std::runtime_error("no offscreen OpenGL context: run the GL tests under xvfb-run "
                                     "(scripts/xvfb-test)");
        SetKeepNearFar(true);
    }

    // Draws one frame of the scene with these matrices; the picture stays until the next frame.
    void Render(osg::Node* scene, const osg::Matrixd& view, const osg::Matrixd& projection) {
        SetScene(scene);
        RenderFrame(projection, view, osg::Vec4(ClearRed, ClearGreen, ClearBlue, 1.0f));
    }
    int Width() const { return GetWidth(); }
    int Height() const { return GetHeight(); }
};

} // namespace zepgltest
