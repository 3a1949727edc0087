#pragma once
// KivDrawParamSurf: the drawing of a parametric surface ("viewSurface" of every KivParamSurf, or
// declared in one). It is drawn where the surface's frame is and turned as it is, scaled by
// "ScaleXYZ", as the triangles of a 30 × 30 grid over the surface's parameter box; the grid is
// sampled again when the surface's change count grows (a rebuilt or refitted surface). In a scene
// it is mirrored by the formatted drawings' scene object (visibility, opacity, colour); the one
// that draws the grid comes with the model view. Here it holds its settings and answers the grid:
//
//   WireFrameOnOff  Off                 show the triangle edges (iso-parametric lines)
//   RGB             (0.65, 0.65, 0.65)
//
// Only a parametric surface may own the drawing.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include <array>
#include <cstdint>
#include <vector>

class KivParamSurf;
class KivSwitchVar;

class KivDrawParamSurf : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawParamSurf)
    KivDrawParamSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Samples per parameter direction; the grid gives 2·(kGridSize − 1)² triangles.
    static constexpr int kGridSize = 30;

    KivSwitchVar& GetWireFrameOnOff() const { return *m_wireFrameOnOff; }
    // The surface drawn: the owner when it is a parametric surface, else null.
    KivParamSurf* GetSurface() const;
    // The three "ScaleXYZ" values.
    std::array<double, 3> GetScaleXYZValues() const;
    // The frame position as both corners (min x, y, z, max x, y, z); zeros without a frame.
    std::array<double, 6> GetBoundingBox() const;

    // The grid's triangles, three corners each, corner by corner: points (x, y, z) and unit
    // normals, in the surface's frame coordinates before "ScaleXYZ". Sampled again only when the
    // surface's change count has grown since the last sampling (or never sampled).
    const std::vector<float>& GetMeshPoints();
    const std::vector<float>& GetMeshNormals();
    // The surface change count the mesh was sampled at; -1 before the first sampling.
    std::int64_t GetMeshChangeCount() const { return m_meshChangeCount; }

private:
    void RefreshMesh();

    KivSwitchVar* m_wireFrameOnOff;
    std::vector<float> m_meshPoints;
    std::vector<float> m_meshNormals;
    std::int64_t m_meshChangeCount = -1;
};
