#pragma once
// KivDrawParamSurf: the drawing of a parametric surface ("viewSurface" of every KivParamSurf, or
// declared in one). It is drawn where the surface's frame is and turned as it is, scaled by
// "ScaleXYZ", as the triangles of a 30 × 30 grid over the surface's parameter box; the grid is
// sampled again when the surface's change count grows (a rebuilt or refitted surface). In a scene
// it is a ZEP::ZEPDrawParamSurf (ZEPDrawParamSurf.h) with the grid's leaf, which samples the
// surface through the drawing (a ZEP::ParamSurfaceSource). Its settings:
//
//   WireFrameOnOff  Off                 show the triangle edges (iso-parametric lines)
//   RGB             (0.65, 0.65, 0.65)
//
// Only a parametric surface may own the drawing.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "zep/primitives/ZEPPrimitiveParamGeometry.h"

#include <array>
#include <cstdint>
#include <vector>

class KivParamSurf;
class KivSwitchVar;

class KivDrawParamSurf : public KivDrawObjectRigidFormatted, public ZEP::ParamSurfaceSource {
    KIV_RUNTIME_CLASS(KivDrawParamSurf)
    KivDrawParamSurf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Samples per parameter direction; the grid gives 2·(kGridSize − 1)² triangles.
    static constexpr int kGridSize = ZEP::ParamGridSize;

    KivSwitchVar& GetWireFrameOnOff() const { return *m_wireFrameOnOff; }
    // The surface drawn: the owner when it is a parametric surface, else null.
    KivParamSurf* GetSurface() const;
    // The three "ScaleXYZ" values.
    std::array<double, 3> GetScaleXYZValues() const;
    // The frame position as both corners (min x, y, z, max x, y, z); zeros without a frame.
    std::array<double, 6> GetBoundingBox() const;
    // The pose of the surface's frame, current whether or not the drawing's frame was taken
    // (RefreshDrawingFrame) since the frame moved; null without a surface.
    const double* GetPosition() const override;
    const double* GetAxes() const override;

    // A ZEP::ZEPDrawParamSurf with the grid's leaf (in the drawing's colour, its opacity and
    // wireframe switch in the common view), hidden when "Visible" is Off, with the scene objects
    // of the member folders that draw something; linked and stored as the drawing's scene
    // object; the caller adds it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // --- The surface as the grid's leaf samples it (ZEP::ParamSurfaceSource) ------------------------
    // Sampleable once the surface has its solver-side surface; points and normals in the
    // surface's frame, before "ScaleXYZ"; the change count 0 without a surface.
    bool IsSampleable() const override;
    std::array<double, 2> GetParamLowerBounds() const override;
    std::array<double, 2> GetParamUpperBounds() const override;
    ZEP::Vec3d GetPoint(double u, double v) override;
    ZEP::Vec3d GetNormal(double u, double v) override;
    std::int64_t GetChangeCount() const override;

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
