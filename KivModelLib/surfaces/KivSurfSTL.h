#pragma once
// KivSurfSTL: a surface of the model given by a surface file (FileName: an STL file, converted
// once to a KIVSURF file beside it, or a KIVSURF file). ScaleXYZ scales the file's mesh
// component-wise (a negative product of the factors mirrors it and reverses the triangle
// orientation). A 3-D transform function among the members (at most one) then moves every
// vertex, for example to morph a bone onto a subject:
//
//   KivSurfSTL Bone = { FileName = "femur.stl"; KivFunTransform3DLin Fit = { Offset = {0, 0, 0.1}; }; };
//
// A transform that answers IsIdentity is left out, and with the scale back at (1, 1, 1) and no
// transform the file's own mesh is used again. At the design-variable moment the barycentric
// triangle-mesh solver surface is built from the mesh in use, and built again only when the
// scale or the transform changed; "UpdDesign" counts those rebuilds.
//
// The parameters of a point are its closest-point record: the triangle index and the three
// barycentric weights of its corners.

#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/surfaces/SurfaceMeshSource.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace RUzod {
class CKivSurfFile_Implementation;
}

class KivFunSurfVertices;
class KivFunTransform3D;
class KivSurfFileVar;
class KivValue;
template <class T> class KivPick_PickPolicy;
template <class T, class Policy> class KivPick;

class KivSurfSTL : public KivSurface, public SurfaceMeshSource {
    KIV_RUNTIME_CLASS(KivSurfSTL)
    KivSurfSTL(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivSurfSTL() override;

    int GetParamCount() const override { return 4; }
    void GetParamLowerBounds(double* q) const override;
    void GetParamUpperBounds(double* q) const override;

    // At DesignVar, after the members: brings the mesh and the solver-side surface up to date.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;

    // A free edge: the notice "Open Surface found : "; a repeated corner in a triangle: the
    // important warning "Degenerated triangles found in surface file : ".
    bool CheckOpenSurface() override;
    bool CheckDegenerateTriangles() override;

    // The valid triangle indices: 0 to the triangle count - 1.
    int GetElementIndexLowerBound(double* bound = nullptr) const override;
    int GetElementIndexUpperBound(double* bound = nullptr) const override;

    // "surface file '<name>'": the STL file the mesh comes from, or the KIVSURF file it loads.
    std::string DescribeSource() const override;

    // The point at triangle `triangle` with the barycentric weights w (w0 c0 + w1 c1 + w2 c2).
    void PointAt(double* point, int triangle, const double* w) const;
    // The same weighting of the corners' vertex normals (not normalised).
    void VertexDataAt(double* data, int triangle, const double* w) const;

    KivSurfFileVar& GetFileNameMember() const { return *m_fileName; }
    KivVec3& GetScaleMember() const { return *m_scale; }
    KivFunSurfVertices& GetVerticesFunction() const { return *m_getVertices; }
    // The mesh in use: the file's first mesh, or its scaled copy; null before the configuration.
    RUzod::CKivSurfFile_Implementation* GetActiveMesh() const { return m_activeMesh; }
    // Brings the mesh in use and the solver-side surface up to date with the scale and the
    // transform; true when it rebuilt them.
    bool UpdateMesh();
    // The mesh in use after UpdateMesh: what "GetVertices" reads.
    RUzod::CKivSurfFile* GetCurrentMesh() override;
    // The member transform applied to the mesh; null when there is none or it is the identity.
    KivFunTransform3D* GetTransform() const { return m_transform; }
    // The design-variable update: the mesh brought up to date, counted only when it was rebuilt.
    void CountDesignUpdate() override;
    // Grows by one with every rebuild of the solver-side surface.
    std::int64_t GetChangeCount() const { return m_changeCount; }

protected:
    // The surface's configuration, then the load of FileName; the file's first mesh is used.
    // The member transform is taken unless it is the identity.
    void ConfigureHook() override;

private:
    KivSurfFileVar* m_fileName;
    KivVec3* m_scale;
    KivFunSurfVertices* m_getVertices;
    KivPick<KivFunTransform3D, KivPick_PickPolicy<KivFunTransform3D>>* m_transformPick;
    std::unique_ptr<RUzod::CKivSurfFile_Implementation> m_modifiedMesh;
    RUzod::CKivSurfFile_Implementation* m_activeMesh = nullptr;
    KivFunTransform3D* m_transform = nullptr;
    // The scale and the transform's update count the active mesh was built with.
    std::array<double, 3> m_builtScale{1.0, 1.0, 1.0};
    std::int64_t m_builtTransformVersion = -1;
    int m_vertexCount = 0;
    int m_triangleCount = 0;
    std::int64_t m_changeCount = 0;
    // The change count when "UpdDesign" last counted.
    std::int64_t m_countedChanges = 0;
};
